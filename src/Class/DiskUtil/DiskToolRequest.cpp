/*
 * Turns the disk tool's argument list into a request or a one-line complaint, touching no device.
 * Leading options are consumed first, and what remains must match one of three forms exactly by
 * word count and keyword. The type and name are passed on as given, without being checked here.
 */
#include "DiskUtil/DiskToolRequest.h"

DiskToolRequest::Parsed DiskToolRequest::parse(const std::vector<std::string>& arguments) {
    DiskToolRequest request;
    std::size_t i = 0;
    // Moves i onto the value, so the loop's own ++i then lands on the next option. In "--keep /a
    // eject /dev/sdb" i goes from 0 to 1 here and to 2 in the loop, where "eject" ends the
    // options.
    const auto value = [&](std::optional<std::string>& into) {
        if (i + 1 >= arguments.size())
            return false;
        into = arguments[++i];
        return true;
    };
    for (; i < arguments.size() && arguments[i].rfind("-", 0) == 0; ++i) {
        // The reference stays on the option after i has moved to its value, so the messages below
        // name the option.
        const std::string& option = arguments[i];
        std::optional<std::string> given;
        bool ok = true;
        if (option == "--help" || option == "-h")
            return {std::nullopt, "", true};
        if (option == "--dry-run")
            request.dryRun = true;
        else if (option == "--model")
            ok = value(request.identity.model);
        else if (option == "--serial")
            ok = value(request.identity.serial);
        else if (option == "--diskseq")
            ok = value(request.identity.diskseq);
        else if (option == "--volumes-root")
            ok = value(request.volumesRoot);
        else if (option == "--keep" && (ok = value(given)))
            request.keep.push_back(*given);
        else if (option != "--keep")
            return {std::nullopt, "unknown option " + option};
        if (!ok)
            return {std::nullopt, option + " needs a value"};
    }
    // Options count only before the form. "eject /dev/sdb --dry-run" leaves three words, matches
    // no form and is refused, so a misplaced --dry-run cannot be overlooked.
    const std::vector<std::string> form(arguments.begin() + static_cast<long>(i), arguments.end());
    if (form.size() == 4 && form[0] == "eraseDisk") {
        request.form = Form::eraseDisk;
        request.type = form[1];
        request.name = form[2];
        request.device = form[3];
    } else if (form.size() == 4 && form[1] == "create") {
        request.form = Form::create;
        request.type = form[0];
        request.device = form[2];
        request.name = form[3];
    } else if (form.size() == 2 && form[0] == "eject") {
        request.form = Form::eject;
        request.device = form[1];
    } else {
        return {std::nullopt, "expected eraseDisk TYPE NAME DEV, TYPE create DEV NAME or eject DEV"};
    }
    if (request.device.empty())
        return {std::nullopt, "the device is empty"};
    // A relative root would put the new volume wherever the tool happens to run.
    if (request.volumesRoot && !request.volumesRoot->starts_with("/"))
        return {std::nullopt, "--volumes-root needs an absolute folder"};
    return {request, ""};
}
