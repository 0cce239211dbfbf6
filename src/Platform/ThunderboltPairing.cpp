#include "ThunderboltPairing.h"

#include "System/Diagnostics.h"

#include <algorithm>

namespace {
bool addressOrder(const LinuxPciFunction* a, const LinuxPciFunction* b) {
    return a->address < b->address;
}

// Each level of depth takes one byte of the route, lowest first: depth 2 gives 0xffff. From depth
// 8 the shift would be 64 bits or more, which is undefined, so the full mask is returned directly.
std::uint64_t routeMask(int depth) {
    return depth >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * depth)) - 1;
}
} // namespace

ThunderboltPairing::ThunderboltPairing(const LinuxDevices& devices) : devices_(devices) {
    for (const auto& tbSwitch : devices_.switches) {
        if (tbSwitch.depth != 0)
            continue;
        const auto scope = hostScope(tbSwitch);
        if (const auto ports = hotPlugPortsBelow(scope); !ports.empty())
            pair(tbSwitch, ports, &ThunderboltPairing::hotPlugPortsBelow);
        else
            pair(tbSwitch, switchPortsAmong(scope), &ThunderboltPairing::downstreamSwitchPortsOf);
    }
}

const std::vector<std::string>& ThunderboltPairing::tunnelledFunctions(const std::string& switchName) const {
    static const std::vector<std::string> none;
    const auto found = tunnelled_.find(switchName);
    return found == tunnelled_.end() ? none : found->second;
}

const LinuxThunderboltSwitch* ThunderboltPairing::parentOf(const LinuxThunderboltSwitch& tbSwitch) const {
    if (tbSwitch.depth == 0)
        return nullptr;
    // The parent has the same route without its last byte. For depth 2 and route 0x301 the mask is
    // 0xff, so the parent is the switch of this domain at depth 1 with route 0x1.
    const auto route = tbSwitch.route & routeMask(tbSwitch.depth - 1);
    for (const auto& candidate : devices_.switches) {
        if (candidate.domain == tbSwitch.domain && candidate.depth == tbSwitch.depth - 1 &&
            candidate.route == route)
            return &candidate;
    }
    return nullptr;
}

std::vector<const LinuxPciFunction*> ThunderboltPairing::childrenOf(const std::string& syspath) const {
    std::vector<const LinuxPciFunction*> children;
    for (const auto& function : devices_.pciFunctions) {
        if (function.parentSyspath == syspath)
            children.push_back(&function);
    }
    std::sort(children.begin(), children.end(), addressOrder);
    return children;
}

std::vector<const LinuxPciFunction*>
ThunderboltPairing::hotPlugPortsBelow(std::vector<const LinuxPciFunction*> roots) const {
    std::vector<const LinuxPciFunction*> ports;
    std::sort(roots.begin(), roots.end(), addressOrder);
    // Depth first in address order, kept on a stack (reversed so that the lowest address comes first).
    std::vector<const LinuxPciFunction*> pending(roots.rbegin(), roots.rend());
    while (!pending.empty()) {
        const auto* function = pending.back();
        pending.pop_back();
        // The walk stops at a hot-plug port: what lies behind it belongs to the next level, which
        // pair() handles.
        if (function->hotPlugPort) {
            ports.push_back(function);
            continue;
        }
        const auto children = childrenOf(function->syspath);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return ports;
}

// A tunnel ends in the device's own PCIe switch, whose upstream port is a bridge right behind the port;
// the controller's NHI and USB controller, and a disk or network controller, are endpoints.
std::vector<const LinuxPciFunction*>
ThunderboltPairing::switchPortsAmong(const std::vector<const LinuxPciFunction*>& functions) const {
    std::vector<const LinuxPciFunction*> ports;
    for (const auto* function : functions) {
        if (!function->isBridge())
            continue;
        const auto behind = childrenOf(function->syspath);
        if (std::any_of(behind.begin(), behind.end(), [](const auto* child) { return child->isBridge(); }))
            ports.push_back(function);
    }
    std::sort(ports.begin(), ports.end(), addressOrder);
    return ports;
}

std::vector<const LinuxPciFunction*>
ThunderboltPairing::downstreamSwitchPortsOf(std::vector<const LinuxPciFunction*> entry) const {
    std::vector<const LinuxPciFunction*> downstream;
    for (const auto* function : entry) {
        if (function->isBridge()) {
            const auto children = childrenOf(function->syspath);
            downstream.insert(downstream.end(), children.begin(), children.end());
        }
    }
    return switchPortsAmong(downstream);
}

std::vector<const LinuxPciFunction*> ThunderboltPairing::hostScope(const LinuxThunderboltSwitch& host) const {
    const auto* controller = devices_.pciFunction(host.controllerSyspath);
    if (!controller)
        return {};
    const auto* parent = devices_.pciFunction(controller->parentSyspath);
    const auto* grandparent = parent ? devices_.pciFunction(parent->parentSyspath) : nullptr;
    // The scope starts two levels above the controller where possible, so that ports on branches
    // beside the controller's own are found. With only one level above, its children are taken;
    // with none, the functions at the top of the same root bus.
    if (grandparent)
        return childrenOf(grandparent->syspath);
    if (parent)
        return childrenOf(parent->syspath);
    std::vector<const LinuxPciFunction*> rootBus;
    for (const auto& function : devices_.pciFunctions) {
        if (function.parentSyspath.empty() && function.rootBus == controller->rootBus)
            rootBus.push_back(&function);
    }
    return rootBus;
}

void ThunderboltPairing::pair(const LinuxThunderboltSwitch& tbSwitch,
                              const std::vector<const LinuxPciFunction*>& ports, PortsBelow portsBelow) {
    std::vector<const LinuxThunderboltSwitch*> children;
    for (const auto& candidate : devices_.switches) {
        if (candidate.authorized && candidate.depth == tbSwitch.depth + 1 && parentOf(candidate) == &tbSwitch)
            children.push_back(&candidate);
    }
    std::sort(children.begin(), children.end(),
              [](const auto* a, const auto* b) { return a->route < b->route; });
    std::vector<const LinuxPciFunction*> occupied;
    for (const auto* port : ports) {
        if (!childrenOf(port->syspath).empty())
            occupied.push_back(port);
    }
    if (children.size() != occupied.size())
        Diagnostics::log("live registry: Thunderbolt switch " + tbSwitch.name + " has " +
                         std::to_string(children.size()) + " authorized devices but " +
                         std::to_string(occupied.size()) + " PCIe ports in use; pairing them in order");
    for (std::size_t i = 0; i < children.size() && i < occupied.size(); ++i) {
        const auto entry = childrenOf(occupied[i]->syspath);
        auto& functions = tunnelled_[children[i]->name];
        for (const auto* function : entry)
            functions.push_back(function->syspath);
        pair(*children[i], (this->*portsBelow)(entry), portsBelow);
    }
}
