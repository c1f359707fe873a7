/*
 * Decides whether the user may open the table's device node for reading and writing. It replays
 * the kernel's permission check on the node's stat result and on its POSIX access list, read from
 * the extended attribute. The finding starts as a problem and becomes ok only when that check
 * passes; otherwise its fix depends on whether the udev rule is in place.
 */
#include "doctor/linux/DeviceNodeCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace fs = std::filesystem;
using Level = DoctorFinding::Level;

namespace {

std::string permText(unsigned perm)
{
    return std::string(perm & 4 ? "r" : "-") + (perm & 2 ? "w" : "-") + (perm & 1 ? "x" : "-");
}

/// One entry of a POSIX access list as the kernel stores it (system.posix_acl_access).
struct AclEntry {
    enum Tag : unsigned { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
    unsigned tag = 0;
    unsigned perm = 0;
    unsigned id = 0;
};

std::vector<AclEntry> accessList(const fs::path& node)
{
    std::vector<AclEntry> entries;
    unsigned char buffer[1024];
    // Any getxattr failure (no list, no support, a list larger than the buffer) returns a negative
    // size. That gives an empty list, and the check then decides by the plain mode bits.
    const ssize_t size = ::getxattr(node.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    if (size < 4 || (size - 4) % 8 != 0)
        return entries;
    // The attribute is little-endian: a 4-byte header whose version must be 2, then 8-byte entries
    // of a 16-bit tag, 16-bit permissions and a 32-bit id. The total size must therefore be 4 +
    // 8n.
    const auto u16 = [&](std::size_t at) { return unsigned(buffer[at]) | unsigned(buffer[at + 1]) << 8; };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (u32(0) != 2)
        return entries;
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8)
        entries.push_back({u16(at), u16(at + 2) & 7, u32(at + 4)});
    return entries;
}

} // namespace

DoctorFinding deviceNodeFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule,
                                const TableDevice& device, const UserIdentity& user)
{
    DoctorFinding finding{"device-node", Level::Problem, "", ""};
    const std::string node = device.node();
    struct stat facts {};
    if (::stat(root(node).c_str(), &facts) != 0) {
        finding.seen = node + " does not exist: " + std::strerror(errno) + ".";
        finding.fix = "sudo systemctl start systemd-udevd, then unplug the table and plug it in again";
        return finding;
    }
    const auto users = namesByNumber(root("/etc/passwd"));
    const auto groups = namesByNumber(root("/etc/group"));
    const unsigned mode = facts.st_mode & 07777;
    const std::vector<AclEntry> acl = accessList(root(node));

    // The POSIX access check for read and write, as the kernel makes it.
    constexpr unsigned rw = 6;
    bool canOpen = false;
    // Without a mask entry the mask stays 7 and limits nothing.
    unsigned mask = 7;
    for (const AclEntry& entry : acl)
        if (entry.tag == AclEntry::Mask)
            mask = entry.perm;
    if (user.uid == 0) {
        canOpen = true;
    } else if (user.uid == facts.st_uid) {
        // The owner is judged by the owner bits alone, even when an access list exists.
        canOpen = ((mode >> 6) & rw) == rw;
    } else {
        std::optional<bool> byUser;
        std::optional<bool> byGroup;
        for (const AclEntry& entry : acl) {
            if (entry.tag == AclEntry::User && entry.id == user.uid)
                byUser = (entry.perm & mask & rw) == rw;
            const bool groupMatch = (entry.tag == AclEntry::GroupObj && user.groups.count(facts.st_gid))
                                    || (entry.tag == AclEntry::Group && user.groups.count(entry.id));
            // Any matching group entry that grants read and write is enough. A match that grants
            // neither leaves byGroup false, which refuses access instead of falling through to the
            // other bits.
            if (groupMatch)
                byGroup = byGroup.value_or(false) || (entry.perm & mask & rw) == rw;
        }
        // Without an access list the group bits decide: mode 0660 gives (0660 >> 3) & 6 = 6, so a
        // member of the file's group can open it.
        if (acl.empty() && user.groups.count(facts.st_gid))
            byGroup = ((mode >> 3) & rw) == rw;
        canOpen = byUser ? *byUser : byGroup ? *byGroup : (mode & rw) == rw;
    }

    char modeText[8];
    std::snprintf(modeText, sizeof modeText, "%04o", mode);
    std::vector<std::string> entries;
    for (const AclEntry& entry : acl) {
        if (entry.tag == AclEntry::User)
            entries.push_back("user:" + nameOf(users, entry.id) + ":" + permText(entry.perm));
        else if (entry.tag == AclEntry::Group)
            entries.push_back("group:" + nameOf(groups, entry.id) + ":" + permText(entry.perm));
    }
    finding.seen = node + ": owner " + nameOf(users, facts.st_uid) + ", group " + nameOf(groups, facts.st_gid)
                   + ", mode " + modeText + ", access list "
                   + (entries.empty() ? std::string("none") : joinedText(entries, " ")) + "; this user ("
                   + (user.name == std::to_string(user.uid) ? "" : user.name + ", ") + "uid " + std::to_string(user.uid)
                   + ") " + (canOpen ? "can open it." : "cannot open it for reading and writing.");
    if (canOpen) {
        finding.level = Level::Ok;
    } else if (!rule.inPlace()) {
        finding.fix = table.installCommand();
    } else {
        finding.fix = "log in at the computer itself (the rule gives access to the user at its seat), or for "
                      "this session: sudo setfacl -m u:"
                      + user.name + ":rw " + node;
    }
    return finding;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
