/*
 * Supplies a fixed table in which a full ancestry is found by repeated lookup: IOMedia leads to
 * IOStorage, then IOService, then IORegistryEntry, which has no row and ends the walk.
 */
#include "RegistryClasses.h"

namespace RegistryClasses {
// Each call builds a new map that belongs to the caller. A class added here needs a row for its
// superclass too, unless that is IORegistryEntry, or its ancestry breaks off early.
std::map<std::string, std::string> standard() {
    return {
        {"IOService", "IORegistryEntry"},
        {"IOPlatformExpertDevice", "IOService"},
        {"IOPCIBridge", "IOService"},
        {"PCIRootBridge", "IOPCIBridge"},
        {"IOPCI2PCIBridge", "IOPCIBridge"},
        {"IOPCIDevice", "IOService"},
        {"IOAHCIController", "IOService"},
        {"IOAHCIDevice", "IOService"},
        {"AppleAHCIDiskDriver", "IOService"},
        {"IOBlockStorageDevice", "IOService"},
        {"IOAHCIBlockStorageDevice", "IOBlockStorageDevice"},
        {"IOBlockStorageServices", "IOBlockStorageDevice"},
        {"IOStorage", "IOService"},
        {"IOBlockStorageDriver", "IOStorage"},
        {"IOMedia", "IOStorage"},
        {"IOPartitionScheme", "IOStorage"},
        {"IOGUIDPartitionScheme", "IOPartitionScheme"},
        {"IOUSBHostController", "IOService"},
        {"IOUSBDevice", "IOService"},
        {"IOUSBHostDevice", "IOUSBDevice"},
        {"IOUSBMassStorageDriver", "IOService"},
        {"IOThunderboltController", "IOService"},
        {"IOThunderboltSwitch", "IOService"},
        {"IOThunderboltSwitchType3", "IOThunderboltSwitch"},
        {"IOThunderboltPort", "IOService"},
    };
}
} // namespace RegistryClasses
