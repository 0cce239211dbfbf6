#pragma once

#include "LinuxDevices.h"

#include <map>
#include <string>
#include <vector>

// Linux does not say which PCI Express devices a Thunderbolt switch tunnels. The pairing takes them from
// the topology, the same way every time:
//  - The ports a switch tunnels through are the PCIe hot-plug bridges in its PCIe tree, nearest first:
//    for the host, the tree around its host interface (below the interface's grandparent, else its
//    parent, else its whole root bus); for a device switch, the tree below the functions paired with it.
//    A hot-plug port ends the walk: what sits behind it belongs to the switch attached there.
//  - The ports that have something behind them, in PCI address order, are paired one by one with the
//    switch's authorized children (the switches one hop further, sharing its route), in route order.
//    A switch that is not authorized tunnels no PCIe and takes no port.
//  - A switch is paired with the functions right behind its port (its PCIe upstream port).
// One device on a host is always paired right. Several are paired right when they are plugged in the
// order of the host's PCIe ports; a daisy chain is followed hop by hop.
class ThunderboltPairing {
public:
    explicit ThunderboltPairing(const LinuxDevices& devices);

    // The PCI functions a switch tunnels, by syspath; empty when it has none.
    const std::vector<std::string>& tunnelledFunctions(const std::string& switchName) const;
    // The switch one hop nearer the host; nullptr for a host switch or when it is not there.
    const LinuxThunderboltSwitch* parentOf(const LinuxThunderboltSwitch& tbSwitch) const;

private:
    std::vector<const LinuxPciFunction*> childrenOf(const std::string& syspath) const;
    std::vector<const LinuxPciFunction*> hotPlugPortsBelow(std::vector<const LinuxPciFunction*> roots) const;
    std::vector<const LinuxPciFunction*> hostScope(const LinuxThunderboltSwitch& host) const;
    void pair(const LinuxThunderboltSwitch& tbSwitch, const std::vector<const LinuxPciFunction*>& ports);

    const LinuxDevices& devices_;
    std::map<std::string, std::vector<std::string>> tunnelled_;
};
