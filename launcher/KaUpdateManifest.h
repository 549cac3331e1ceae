#pragma once

#include <string>
#include <vector>

// The pending-update manifest "update.bin" that the background update writes
// into data/update: a JSON object with "version", "finish", "count" and the
// ordered "files" (each a "file" name relative to the program folder and the
// lower-case "md5" of its downloaded copy).
struct KaUpdateManifest
{
    struct Entry
    {
        std::string name; // cleaned: "/" separators, no empty or "." parts
        std::string md5;
    };
    std::vector<Entry> entries;

    enum class Result
    {
        Ready,      // finished and well-formed
        Absent,     // no manifest file
        Unfinished, // the downloads are still going on
        Defective,  // anything else; reason says what
    };

    // Reads and checks the manifest at path. Never throws.
    static Result read(const std::string& path, KaUpdateManifest& manifest, std::string& reason);

    // Turns a manifest name into a path relative to the program folder: "\" as
    // "/", one leading "./" dropped, empty and "." parts dropped. Empty when
    // the name could leave the folder (absolute, a drive, a ".." part) or names
    // no file.
    static std::string cleanName(const std::string& name);
};
