// The smallest program that does the launcher's job without the launcher:
// load the application library by absolute path and call its main.
#include <cstdio>
#include <dlfcn.h>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string library = std::string(argv[1]) + "/bin/libKalmoraApplication.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return 1;
    auto entry = reinterpret_cast<int (*)(int, char**)>(::dlsym(handle, "main"));
    return entry ? entry(argc - 1, argv + 1) : 1;
}
