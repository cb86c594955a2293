// Reading what the game wrote into its home folder.
#pragma once
#include "data/files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The home-folder path of a file the game writes as "@name"; empty when it has none.
inline std::string home_file(const char *name)
{
    char *p = data_write_path((std::string("@") + name).c_str());
    std::string s = p ? p : "";
    free(p);
    return s;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
