/*
 * Reads the JSON list of downloaded files and turns it into entries whose names stay inside the
 * program folder. read() works from the outside in: open, parse, top-level fields, then each
 * element of "files", and it stops at the first test that fails. readCount() checks the number,
 * and cleanName() normalises each name before it is compared or stored. The entries are complete
 * only when the result is Ready.
 */
#include "KaUpdateManifest.h"

#include "KaSystem.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <limits>
#include <set>

namespace
{
using json = nlohmann::json;

// Sets the reason and yields Defective in one expression, so a failed check can return at once.
KaUpdateManifest::Result defective(std::string& reason, const std::string& why)
{
    reason = why;
    return KaUpdateManifest::Result::Defective;
}

// "count" must be a whole JSON number (no fraction, no exponent) that fits a
// 32-bit signed integer.
bool readCount(const json& value, std::int64_t& count)
{
    // is_number_integer() is true for unsigned values too, so the unsigned case must come first. A
    // count of 3000000000 is refused here, as the limit is 2147483647.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            return false;
        count = std::int64_t(number);
        return true;
    }
    // Parsed text gets here only with a negative number. -1 passes this check, but read() then
    // refuses it because it cannot equal the size of "files".
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
            return false;
        count = number;
        return true;
    }
    return false;
}
}

std::string KaUpdateManifest::cleanName(const std::string& name)
{
    std::string path = name;
    // Separators are unified before the safety check, so that it sees the parts of a name written
    // with backslashes.
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (path.compare(0, 2, "./") == 0)
        path.erase(0, 2);
    // A trailing "/" would name a folder, and "./" alone is already empty by now.
    if (path.empty() || path.back() == '/' || !KaSystem::isSafeRelativePath(QString::fromStdString(path)))
        return std::string();
    std::string cleaned;
    size_t start = 0;
    // Rebuilds the path part by part: ".\bin\\a.so" has become "bin//a.so" here, and dropping the
    // empty middle part gives "bin/a.so". A name made only of "." parts comes out empty, which
    // read() rejects.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!cleaned.empty())
                cleaned += '/';
            cleaned += part;
        }
        start = end + 1;
    }
    return cleaned;
}

KaUpdateManifest::Result KaUpdateManifest::read(const std::string& path, KaUpdateManifest& manifest,
                                                std::string& reason)
{
    manifest.entries.clear();
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return Result::Absent;
    json root;
    try {
        // One JSON value from the start of the file; what follows it is not examined.
        stream >> root;
    } catch (const json::exception& error) {
        return defective(reason, std::string("the manifest is not JSON: ") + error.what());
    }
    if (!root.is_object())
        return defective(reason, "the manifest is not a JSON object");

    const auto version = root.find("version");
    if (version == root.end() || !version->is_string() || version->get_ref<const std::string&>().empty())
        return defective(reason, "\"version\" is missing, empty or not a string");
    const auto finish = root.find("finish");
    if (finish == root.end() || !finish->is_boolean())
        return defective(reason, "\"finish\" is missing or not true/false");
    // Tested before "count" and "files", so an unfinished manifest is not called defective for
    // what those two hold.
    if (!finish->get<bool>())
        return Result::Unfinished;
    const auto countValue = root.find("count");
    std::int64_t count = 0;
    if (countValue == root.end() || !readCount(*countValue, count))
        return defective(reason, "\"count\" is missing or not a 32-bit whole number");
    if (count == 0)
        return defective(reason, "\"count\" is 0");
    const auto files = root.find("files");
    if (files == root.end() || !files->is_array())
        return defective(reason, "\"files\" is missing or not an array");
    if (std::int64_t(files->size()) != count)
        return defective(reason, "\"count\" is " + std::to_string(count) + " but \"files\" holds "
                                     + std::to_string(files->size()) + " entries");

    // Holds cleaned names, so "bin/a.so" and "bin//a.so" count as the same file.
    std::set<std::string> seen;
    for (const json& element : *files) {
        if (!element.is_object())
            return defective(reason, "an entry of \"files\" is not an object");
        const auto file = element.find("file");
        const auto md5 = element.find("md5");
        if (file == element.end() || md5 == element.end())
            return defective(reason, "an entry of \"files\" lacks \"file\" or \"md5\"");
        if (!file->is_string() || !md5->is_string())
            return defective(reason, "an entry of \"files\" has a \"file\" or \"md5\" that is not a string");
        const std::string& name = file->get_ref<const std::string&>();
        const std::string& digest = md5->get_ref<const std::string&>();
        if (name.empty() || digest.empty())
            return defective(reason, "an entry of \"files\" has an empty \"file\" or \"md5\"");
        const std::string cleaned = cleanName(name);
        if (cleaned.empty())
            return defective(reason, "the file name \"" + name + "\" leaves the program folder");
        if (!seen.insert(cleaned).second)
            return defective(reason, "the file \"" + name + "\" is listed twice");
        // Entries added before a later defective element stay in the vector, so callers must go by
        // the result.
        manifest.entries.push_back({cleaned, digest});
    }
    return Result::Ready;
}
