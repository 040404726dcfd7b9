// Stands in for a started program: records each start as one file in
// $MARLIN_RECORDER_DIR: the working folder, DESKTOP_STARTUP_ID and
// XDG_ACTIVATION_TOKEN ("\x01" when unset), the name it was started by and
// its arguments, each ended by a NUL. Written under a temporary name and
// renamed, so that a reader never sees half a record.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* folder = std::getenv("MARLIN_RECORDER_DIR");
    if (!folder)
        return 2;
    std::string record;
    const auto add = [&record](const char* text) {
        record += text ? text : "\x01";
        record += '\0';
    };
    char cwd[8192];
    add(getcwd(cwd, sizeof cwd));
    add(std::getenv("DESKTOP_STARTUP_ID"));
    add(std::getenv("XDG_ACTIVATION_TOKEN"));
    const char* slash = std::strrchr(argv[0], '/');
    add(slash ? slash + 1 : argv[0]);
    for (int i = 1; i < argc; ++i)
        add(argv[i]);

    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char name[64];
    std::snprintf(name, sizeof name, "%lld.%09ld-%d", (long long)now.tv_sec, now.tv_nsec, int(getpid()));
    const std::string final = std::string(folder) + "/" + name;
    const std::string temporary = std::string(folder) + "/." + name;
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f || std::fwrite(record.data(), 1, record.size(), f) != record.size() || std::fclose(f) != 0)
        return 3;
    return std::rename(temporary.c_str(), final.c_str()) == 0 ? 0 : 4;
}
