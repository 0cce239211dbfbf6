#include "ScanReport.h"

#include <nlohmann/json.hpp>

namespace {
// Keys in the order the records declare their fields.
using json = nlohmann::ordered_json;

// An empty optional adds no key at all, so a reader can tell an absent value from one that is
// present but zero or empty.
template <typename T> void putIfPresent(json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

json volumeJson(const DVSBsdInfo& volume) {
    json object = json::object();
    putIfPresent(object, "devPath", volume.devPath());
    putIfPresent(object, "mountPoint", volume.mountPoint());
    putIfPresent(object, "capacitySize", volume.capacitySize());
    putIfPresent(object, "availableSize", volume.availableSize());
    return object;
}

json diskJson(const DVSHddInfo& disk) {
    json object = json::object();
    putIfPresent(object, "hddModel", disk.hddModel());
    putIfPresent(object, "hddSN", disk.hddSN());
    putIfPresent(object, "devPath", disk.devPath());
    putIfPresent(object, "slotPath", disk.slotPath());
    object["isUnFormated"] = disk.isUnFormated();
    object["isRaidFormated"] = disk.isRaidFormated();
    putIfPresent(object, "diskSize", disk.diskSize());
    // The array is created before the loop, so a disk without volumes shows an empty list and not
    // a missing key; hddArray in enclosureJson works the same way.
    object["bsdPathArray"] = json::array();
    for (const auto& volume : disk.bsdPathArray())
        object["bsdPathArray"].push_back(volumeJson(*volume));
    return object;
}

json enclosureJson(const DVSThunderboltInfo& enclosure) {
    json object = json::object();
    putIfPresent(object, "moduleName", enclosure.moduleName());
    putIfPresent(object, "uid", enclosure.uid());
    putIfPresent(object, "depth", enclosure.depth());
    putIfPresent(object, "parentTb", enclosure.parentTb());
    putIfPresent(object, "routeSring", enclosure.routeSring());
    putIfPresent(object, "portNum", enclosure.portNum());
    putIfPresent(object, "tbPath", enclosure.tbPath());
    object["hddArray"] = json::array();
    for (const auto& disk : enclosure.hddArray())
        object["hddArray"].push_back(diskJson(*disk));
    putIfPresent(object, "state", enclosure.state());
    putIfPresent(object, "moduleID", enclosure.moduleID());
    putIfPresent(object, "vendorID", enclosure.vendorID());
    putIfPresent(object, "vendorName", enclosure.vendorName());
    object["isUnauthorized"] = enclosure.isUnauthorized();
    return object;
}

json enclosuresJson(const DVSScanDevice::ThunderboltList& list) {
    json array = json::array();
    for (const auto& enclosure : list)
        array.push_back(enclosureJson(*enclosure));
    return array;
}
} // namespace

std::string scanReportJson(const DVSScanDevice& scanner) {
    json report = json::object();
    report["tbArray"] = enclosuresJson(scanner.tbArray());
    report["otherDiskArray"] = json::array();
    for (const auto& disk : scanner.otherDiskArray())
        report["otherDiskArray"].push_back(diskJson(*disk));
    report["otherTBArray"] = enclosuresJson(scanner.otherTBArray());
    // Unlike the optional record fields, this key is present even without a value and then holds
    // null. Both branches are wrapped in json to give the conditional expression one type.
    report["machineModel"] = scanner.machineModel() ? json(*scanner.machineModel()) : json(nullptr);
    // A name that is not UTF-8 gets replacement characters rather than failing the whole report.
    return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
