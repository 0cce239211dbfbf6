#pragma once

#include "LinuxDevices.h"

#include <map>
#include <string>
#include <vector>

// Linux does not say which PCI Express devices a Thunderbolt switch tunnels. The pairing takes them from
// the topology, the same way every time and whatever order the devices arrived in:
//  - A switch's PCIe tree: for the host, the tree around its host interface (below the interface's
//    grandparent, the upstream port of a discrete controller's own PCIe switch, else its parent, else its
//    whole root bus, beside an integrated controller); for a device switch, the tree below the functions
//    paired with it.
//  - The ports a switch tunnels through, where its host has PCIe native hot-plug ports (the kernel's own
//    mark of a bridge that takes devices, so it wins wherever it is there): the hot-plug bridges in that
//    tree, nearest first. A hot-plug port ends the walk: what sits behind it belongs to the switch
//    attached there.
//  - Where the host has none (the firmware kept hot-plug control), no port is marked. A tunnel always ends
//    in the device's own PCIe switch, so the ports are the bridges with a bridge (that switch's upstream
//    port) right behind them: for the host, the bridges at the top of its tree (the downstream ports of
//    the controller's switch, or the root ports); for a device switch, the downstream ports of the
//    switch it is paired with. The controller's own host interface and USB controller sit as endpoints
//    behind their ports and are never taken. The host's rule holds for its whole chain.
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
    using PortsBelow = std::vector<const LinuxPciFunction*> (ThunderboltPairing::*)(
        std::vector<const LinuxPciFunction*>) const;

    std::vector<const LinuxPciFunction*> childrenOf(const std::string& syspath) const;
    std::vector<const LinuxPciFunction*> hotPlugPortsBelow(std::vector<const LinuxPciFunction*> roots) const;
    std::vector<const LinuxPciFunction*>
    switchPortsAmong(const std::vector<const LinuxPciFunction*>& functions) const;
    std::vector<const LinuxPciFunction*>
    downstreamSwitchPortsOf(std::vector<const LinuxPciFunction*> entry) const;
    std::vector<const LinuxPciFunction*> hostScope(const LinuxThunderboltSwitch& host) const;
    void pair(const LinuxThunderboltSwitch& tbSwitch, const std::vector<const LinuxPciFunction*>& ports,
              PortsBelow portsBelow);

    const LinuxDevices& devices_;
    std::map<std::string, std::vector<std::string>> tunnelled_;
};
