/*
 * Supplies the Linux answers to where and by whom a run takes place: the machine's host name, the
 * effective user's login name with the USER variable as fallback, the default history file's path
 * under the XDG data folder or else the home folder, and an environment variable's text. Each
 * gives an empty string when nothing is found.
 */
#include "history/HostPlaces.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Kalder::Tabrix::History {

std::string computerName()
{
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps its last byte zero, so a host name cut
    // short at the limit still ends in a terminator.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string userName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The entry is looked up for the effective user, so the name is the account the process acts
    // as; the buffer holds the entry's strings.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string defaultHistoryFile()
{
    // An XDG variable that is not an absolute path is to be ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/tabrix/history.sqlite";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/tabrix/history.sqlite";
    return {};
}

std::string environmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace Kalder::Tabrix::History
