// The search folders, the file index of loose files and ".saf" members, "@" names,
// renaming, opening the home folder, and the start-up data check.
#include "data/files.h"

#include "data/helpers.h"
#include "data/ripemd160.h"
#include "platform/base.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

struct folders {
    bool built = false;
    bool has_home = false; // folder 0 is the home folder
    std::vector<std::string> list;
};

struct file_index {
    bool built = false;
    std::vector<data_file> entries;
    std::vector<const char *> names;
};

folders the_folders;
file_index the_index;

// The program folder holds paths of at most this many characters, like the platform's
// module-name buffer; a path that fills it is left out.
constexpr size_t program_path_max = 4096;

std::string take_joined(char *joined)
{
    std::string s = joined ? joined : "";
    free(joined);
    return s;
}

const char *nonempty_env(const char *name)
{
    const char *value = getenv(name);
    return value && *value ? value : nullptr;
}

void build_folders()
{
    if (the_folders.built)
        return;
    the_folders = folders{};
    the_folders.built = true;
    // The home folder: the local application data folder joined with "/Kalvora/".
    std::string local;
    if (const char *xdg = nonempty_env("XDG_DATA_HOME"))
        local = xdg;
    else if (const char *home = nonempty_env("HOME"))
        local = std::string(home) + "/.local/share";
    if (!local.empty()) {
        std::string folder = take_joined(path_join(local.c_str(), "/Kalvora/"));
        if (!folder.empty()) {
            the_folders.list.push_back(folder);
            the_folders.has_home = true;
        }
    }
    // Then KV_HOME, or the program's own folder. An empty KV_HOME counts as unset.
    if (const char *kv_home = nonempty_env("KV_HOME")) {
        std::string folder = take_joined(path_join(kv_home, "/"));
        if (!folder.empty())
            the_folders.list.push_back(folder);
    } else {
        char exe[program_path_max];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
        if (n > 0 && (size_t)n < sizeof exe) {
            exe[n] = 0;
            char *slash = strrchr(exe, '/');
            if (slash) {
                slash[1] = 0;
                std::string folder = take_joined(path_join(exe, "/"));
                if (!folder.empty())
                    the_folders.list.push_back(folder);
            }
        }
    }
}

// folder + rest, or "" when it would not fit a path of data_path_max characters.
std::string folder_path(const std::string &folder, const char *rest)
{
    size_t n = folder.size() + strlen(rest);
    if (n > (size_t)data_path_max)
        return {};
    return folder + rest;
}

bool index_less(const data_file &a, const data_file &b)
{
    int c = strcmp(a.name.c_str(), b.name.c_str());
    if (c != 0)
        return c < 0;
    return a.source < b.source;
}

void walk_folder(const std::string &directory, size_t root_length, int source, std::vector<data_file> &out)
{
    DIR *dir = opendir(directory.c_str());
    if (!dir)
        return;
    std::string base = directory;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    while (dirent *entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
            continue;
        std::string path = base + "/" + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // A link to a file counts as that file; a link to a folder is not walked, so a
            // link back up the tree cannot make the walk loop.
            if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
                continue;
        }
        if (S_ISDIR(st.st_mode)) {
            walk_folder(path, root_length, source, out);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        data_file f;
        f.container = path;
        f.name = path.substr(root_length);
        f.offset = 0;
        f.size = st.st_size > INT32_MAX ? INT32_MAX : (int32_t)st.st_size;
        f.source = source;
        out.push_back(std::move(f));
    }
    closedir(dir);
}

} // namespace

// Parses one directory line of a ".saf" archive (without its LF). Returns 1 for a member
// line (size and name set), 2 for the end line, 0 for a malformed line.
int saf_parse_line(const char *line, size_t length, long *size, std::string *name)
{
    if (length == 1 && line[0] == '-')
        return 2;
    std::string text(line, length);
    const char *start = text.c_str();
    char *end = nullptr;
    errno = 0;
    long value = strtol(start, &end, 10);
    if (end == start || errno == ERANGE)
        return 0;
    // Negative sizes and sizes beyond the 32-bit offsets cannot describe member data.
    if (value < 0 || value > INT32_MAX)
        return 0;
    size_t used = (size_t)(end - start);
    if (used >= length || used + 1 >= length)
        return 0; // no separator, or no name after it
    std::string raw = text.substr(used + 1);
    std::string collapsed;
    for (char c : raw) {
        if (c == '/' && !collapsed.empty() && collapsed.back() == '/')
            continue;
        collapsed.push_back(c);
    }
    *size = value;
    *name = collapsed;
    return 1;
}

// Adds the members of one archive, or nothing when its directory is malformed.
static void read_archive(const data_file &archive, int source, std::vector<data_file> &out)
{
    FILE *f = fopen(archive.container.c_str(), "rb");
    if (!f)
        return;
    struct stat st;
    long long file_size = fstat(fileno(f), &st) == 0 ? (long long)st.st_size : 0;
    std::vector<data_file> members;
    long long directory_length = 0;
    bool ended = false;
    char line[saf_line_max + 1];
    while (!ended) {
        if (!fgets(line, sizeof line, f))
            break;
        size_t n = strlen(line);
        // fgets stops at a NUL too: count the real bytes through the file position.
        long long here = ftell(f);
        if (here < 0)
            break;
        size_t real = (size_t)(here - directory_length);
        if (real != n || n == 0 || line[n - 1] != '\n')
            break; // a NUL in the line, a line without LF, or one too long
        directory_length = here;
        long size = 0;
        std::string name;
        int kind = saf_parse_line(line, n - 1, &size, &name);
        if (kind == 0)
            break;
        if (kind == 2) {
            ended = true;
            break;
        }
        data_file m;
        m.container = archive.container;
        m.name = name;
        m.size = (int32_t)size;
        m.source = source;
        members.push_back(std::move(m));
    }
    fclose(f);
    if (!ended)
        return;
    long long offset = directory_length;
    for (data_file &m : members) {
        if (offset + m.size > file_size || offset > INT32_MAX)
            return; // the sizes run past the archive
        m.offset = (int32_t)offset;
        offset += m.size;
    }
    for (data_file &m : members)
        out.push_back(std::move(m));
}

char *path_join(const char *first, const char *second)
{
    if (!first || !second)
        return nullptr;
    size_t a = strlen(first), b = strlen(second);
    char *out = (char *)malloc(a + b + 1);
    if (!out)
        return nullptr;
    size_t n = 0;
    auto put = [&](const char *s, size_t len) {
        for (size_t i = 0; i < len; i++) {
            char c = s[i] == '\\' ? '/' : s[i];
            if (c == '/' && n > 0 && out[n - 1] == '/')
                continue;
            out[n++] = c;
        }
    };
    put(first, a);
    put(second, b);
    out[n] = 0;
    return out;
}

const char *data_folder(int index)
{
    build_folders();
    if (index < 0 || (size_t)index >= the_folders.list.size())
        return nullptr;
    return the_folders.list[index].c_str();
}

int data_folder_count()
{
    build_folders();
    return (int)the_folders.list.size();
}

int data_index_build()
{
    if (the_index.built)
        return 1;
    build_folders();
    std::vector<data_file> entries;
    int folder_count = (int)the_folders.list.size();
    for (int i = 0; i < folder_count; i++) {
        const std::string &folder = the_folders.list[i];
        walk_folder(folder, folder.size(), i, entries);
    }
    // Records hold strings, so they are sorted with the library's sort rather than byte swaps.
    std::stable_sort(entries.begin(), entries.end(), index_less);
    size_t loose = entries.size();
    int ordinal = 0;
    std::vector<data_file> members;
    for (size_t i = 0; i < loose; i++) {
        const std::string &name = entries[i].name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".saf") == 0)
            read_archive(entries[i], folder_count + ordinal++, members);
    }
    for (data_file &m : members)
        entries.push_back(std::move(m));
    std::stable_sort(entries.begin(), entries.end(), index_less);
    the_index.entries = std::move(entries);
    the_index.names.clear();
    for (const data_file &f : the_index.entries)
        if (the_index.names.empty() || strcmp(the_index.names.back(), f.name.c_str()) != 0)
            the_index.names.push_back(f.name.c_str());
    the_index.names.push_back(nullptr);
    the_index.built = true;
    return 1;
}

const std::vector<data_file> &data_index()
{
    data_index_build();
    return the_index.entries;
}

const char *const *data_file_names()
{
    data_index_build();
    return the_index.names.data();
}

static bool equal_ignoring_case(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

const data_file *data_index_find(const char *rest, int *gzip)
{
    data_index_build();
    size_t n = strlen(rest);
    for (const data_file &f : the_index.entries) {
        const std::string &name = f.name;
        if (name.size() == n && equal_ignoring_case(name.c_str(), rest, n)) {
            if (gzip)
                *gzip = 0;
            return &f;
        }
        if (name.size() == n + 3 && equal_ignoring_case(name.c_str(), rest, n) &&
            equal_ignoring_case(name.c_str() + n, ".gz", 3)) {
            if (gzip)
                *gzip = 1;
            return &f;
        }
    }
    return nullptr;
}

int data_rest_valid(const char *rest)
{
    if (!rest || !*rest || rest[0] == '/')
        return 0;
    const char *segment = rest;
    for (const char *p = rest;; p++) {
        unsigned char c = (unsigned char)*p;
        if (c == 0 || c == '/') {
            if (p - segment == 2 && segment[0] == '.' && segment[1] == '.')
                return 0;
            if (c == 0)
                break;
            segment = p + 1;
            continue;
        }
        if (c == '\\' || c < 0x20 || c == 0x7f)
            return 0;
    }
    return 1;
}

int data_name_valid(const char *name, const char *const *known)
{
    if (!name || name[0] != '@' || !data_rest_valid(name + 1))
        return 0;
    if (!known)
        return 1;
    for (const char *const *k = known; *k; k++)
        if (!strcmp(*k, name) || !strcmp(*k, name + 1))
            return 1;
    return 0;
}

// The home folder, or null when there is none.
static const char *home_folder()
{
    build_folders();
    return the_folders.has_home ? the_folders.list[0].c_str() : nullptr;
}

// What a name stands for in a rename: "@rest" is the home folder + rest.
static std::string rename_path(const char *name)
{
    if (!name)
        return {};
    if (name[0] != '@')
        return strlen(name) <= (size_t)data_path_max ? std::string(name) : std::string();
    const char *home = home_folder();
    if (!home || !data_rest_valid(name + 1))
        return {};
    return folder_path(home, name + 1);
}

char *data_write_path(const char *name)
{
    if (!name)
        return nullptr;
    std::string path;
    if (name[0] == '@') {
        const char *first = data_folder(0);
        if (!first || !data_rest_valid(name + 1))
            return nullptr;
        path = folder_path(first, name + 1);
    } else if (strlen(name) <= (size_t)data_path_max) {
        path = name;
    }
    if (path.empty())
        return nullptr;
    return strdup(path.c_str());
}

int file_rename(const char *old_name, const char *new_name)
{
    std::string from = rename_path(old_name), to = rename_path(new_name);
    if (from.empty() || to.empty())
        return 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 1;
    if (errno != EINVAL && errno != ENOSYS)
        return 0;
    // A file system without the no-replace flag: a hard link fails when the target exists.
    if (link(from.c_str(), to.c_str()) != 0)
        return 0;
    unlink(from.c_str());
    return 1;
}

int file_replace(const char *old_name, const char *new_name)
{
    std::string from = rename_path(old_name), to = rename_path(new_name);
    if (from.empty() || to.empty())
        return 0;
    return rename(from.c_str(), to.c_str()) == 0;
}

int file_write_whole(const char *name, const void *bytes, size_t count)
{
    std::string temp = std::string(name) + ".tmp";
    char *path = data_write_path(temp.c_str());
    if (!path)
        return 0;
    data_make_parents(path);
    FILE *f = fopen(path, "wb");
    int ok = f != nullptr;
    if (f) {
        ok = fwrite(bytes, 1, count, f) == count;
        ok &= fflush(f) == 0;
        ok &= fsync(fileno(f)) == 0;
        ok &= fclose(f) == 0;
    }
    if (ok)
        ok = file_replace(temp.c_str(), name);
    if (!ok)
        unlink(path);
    free(path);
    return ok;
}

void data_make_parents(const char *path)
{
    size_t n = strlen(path);
    if (n >= 1024)
        return;
    for (size_t i = 0; i < n; i++) {
        if (path[i] == '/' && i > 0)
            mkdir(std::string(path, i).c_str(), 0777); // errors are ignored: it may exist
    }
}

void home_open_in_shell()
{
    const char *home = home_folder();
    if (!home)
        return;
    data_make_parents(home);
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // An argument vector, never a shell command line: the folder name is only ever a name.
    char program[] = "xdg-open";
    char *argv[] = {program, folder.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return;
    std::thread([pid] {
        int status;
        waitpid(pid, &status, 0);
    }).detach();
}

int data_locate()
{
    if (const char *home = home_folder()) {
        data_make_parents(home);
        tavl_log("TAVL_LOGFILE=%slastlog.txt", home);
    }
    for (int i = 0; const char *folder = data_folder(i); i++) {
        std::string path = folder_path(folder, data_base_archive);
        if (path.empty())
            continue;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            continue;
        ripemd160_context context;
        ripemd160_init(&context);
        unsigned char block[256];
        size_t total = 0;
        while (total < (size_t)data_check_bytes) {
            size_t want = std::min(sizeof block, (size_t)data_check_bytes - total);
            size_t got = fread(block, 1, want, f);
            if (got == 0)
                break;
            ripemd160_update(&context, block, got);
            total += got;
        }
        fclose(f);
        ripemd160_final(&context);
        if (digest_equals_hex(data_expected_digest, context.digest))
            return 1;
    }
    return 0;
}

void data_files_reset()
{
    the_folders = folders{};
    the_index = file_index{};
}
