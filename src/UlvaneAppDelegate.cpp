#include "UlvaneAppDelegate.h"

UlvaneAppDelegate::UlvaneAppDelegate(std::string edition) : edition_(std::move(edition)) {}
