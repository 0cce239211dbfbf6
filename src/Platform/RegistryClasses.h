#pragma once

#include <map>
#include <string>

// The class hierarchy of the registry trees the platform layer builds (the demo world, the live
// machine): class name -> direct superclass.
namespace RegistryClasses {
std::map<std::string, std::string> standard();
}
