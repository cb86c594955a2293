// Where the game's data lives: the search folders (home folder first), the index of every
// loose file and ".saf" archive member, the names list, "@" names, renaming, and the start-up
// check that the game data is there. The stream that reads an opened file is data/stream.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Paths built from a folder and a data name hold at most this many characters; a longer
// one fails (it is never cut and opened as some other path).
constexpr int data_path_max = 511;
// Directory lines of a ".saf" archive hold at most this many bytes, LF included.
constexpr int saf_line_max = 1023;
// How much of "zzzz.saf" the start-up check digests.
constexpr int data_check_bytes = 1048576;
constexpr const char *data_base_archive = "zzzz.saf";

// One entry of the file index.
struct data_file {
    std::string container; // the loose file, or the archive holding the member
    std::string name;      // the data name without "@"
    int32_t offset = 0;    // where the data starts in the container (0 for loose files)
    int32_t size = 0;      // bytes of data
    int32_t source = 0;    // folder index; for a member, folder count + archive ordinal
};

// One directory line of a ".saf" archive, without its LF: 1 for a member line (size and
// name, runs of "/" collapsed), 2 for the end line "-", 0 for a malformed line (no number,
// a negative size or one beyond 32 bits, no separator or no name).
int saf_parse_line(const char *line, size_t length, long *size, std::string *name);

// The expected digest of the base archive's first 1,048,576 bytes, 40 hexadecimal digits.
// Defined by the generated kv_datadigest library.
extern const char data_expected_digest[];

// first + second (malloc'd; the caller frees), every "\" turned into "/" and every run of
// "/" collapsed to one; null when either is null or memory runs out.
char *path_join(const char *first, const char *second);

// The search folder at that index (0 first), each ending in "/"; null past the last.
const char *data_folder(int index);
int data_folder_count();

// Builds the index and the names list on the first call; 1 when they exist.
int data_index_build();
// The index, ordered by (name, source); builds it first when needed.
const std::vector<data_file> &data_index();
// The distinct names of the index in index order, ending with null.
const char *const *data_file_names();
// The first index entry whose name equals rest, or rest + ".gz", ignoring ASCII letter
// case; *gzip tells which matched. Null when none does.
const data_file *data_index_find(const char *rest, int *gzip);

// The shared check for data names that come from outside (demos, peers, graphics names):
// 1 when the name starts with "@" and holds no ".." segment, no "\", no control character
// and nothing absolute; when known is given (a null-terminated list, say a track list or
// data_file_names()), the name, with or without its "@", must also be in it.
// A name that fails is to be treated as absent.
int data_name_valid(const char *name, const char *const *known = nullptr);
// The rest of an "@" name is safe to join to a search folder (the structural part of
// data_name_valid, without the "@"). Every "@" open and rename goes through it.
int data_rest_valid(const char *rest);

// The path a name stands for when written: "@rest" is the first search folder (the home
// folder) + rest, anything else the plain path. Null when the name is refused or too long.
// malloc'd; the caller frees.
char *data_write_path(const char *name);

// Renames old to new, never replacing an existing new: "@" names stand for the home folder.
// 1 when renamed.
int file_rename(const char *old_name, const char *new_name);
// Renames old over new, replacing it: the last step of rewriting a file through a temporary
// name beside it. "@" names as for file_rename. 1 when done.
int file_replace(const char *old_name, const char *new_name);
// Writes a whole file the safe way: the bytes go to name + ".tmp" beside it (parents made),
// are flushed and synced, and only then renamed over the old file. 1 when done; 0 with the
// old file untouched and no temporary left behind.
int file_write_whole(const char *name, const void *bytes, size_t count);
// Creates every missing parent folder of the path (each prefix ending before a "/").
void data_make_parents(const char *path);

// Opens the home folder in the desktop's file manager (--open-home); silent on failure.
void home_open_in_shell();

// 1 when a search folder holds a "zzzz.saf" whose first 1,048,576 bytes have the expected
// digest. Creates the home folder and names the log file in it first.
int data_locate();

// For tests: forgets the folders and the index, so the next call builds them again from
// the environment as it is then.
void data_files_reset();
