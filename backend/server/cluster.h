#pragma once

#include "config.h"

#include <string>
#include <vector>

namespace vb {

// Runs argv without a shell; returns the exit status. As root, asPostgres runs it as the postgres user.
// outputFile: where the program's stdout and stderr go ("/dev/null" to silence it); empty keeps ours.
// environment: NAME=value entries added to ours for the program.
int runProgram(const std::vector<std::string>& argv, bool asPostgres = false, const std::string& outputFile = {},
               const std::vector<std::string>& environment = {});

std::string pgBinDir();
int dbInit(const Config& cfg);
int dbStart(const Config& cfg);
int dbStop(const Config& cfg);
int dbStatus(const Config& cfg);
// Applies the local bootstrap, then every migration not yet recorded, each in its own transaction.
int migrate(const Config& cfg);

// Creates the local CA and the server certificate when they are missing.
void ensureTlsFiles(const Config& cfg);

} // namespace vb
