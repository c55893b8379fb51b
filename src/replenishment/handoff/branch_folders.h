// The hand-off of several branches at once: one folder per branch, named by
// its number (two digits at least), each holding the three files a single
// hand-off writes. Each folder is written in a hidden folder beside it and
// then put in place in one step (an earlier one exchanged whole), so that a
// reader sees the old folder or the new one, never a mix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "replenishment/handoff/quotation_handoff.h"

namespace memtable {
class Table;
}

namespace replenishment {

// "03" for branch 3, "00" for 0, "-01" for -1: the branch's folder, and how
// the batch command's messages name the branch.
std::string BranchFolderName(std::int32_t branch);

// Makes the folder when missing and checks that it takes new folders, before
// anything is computed; throws the text to show. Removes the staging folders
// of branch folders that runs killed while writing left there over a minute
// ago.
void PrepareBranchFolders(const std::filesystem::path& output);

// The three hand-off files of one branch's grid (POSSIV is what is sent) in
// output/NN, written whole or not at all; the question of the hand-off is
// taken as answered Yes. Returns the paths in their place; throws the text
// to show.
HandoffResult WriteBranchFolder(const std::filesystem::path& output, std::int32_t branch,
                                memtable::Table& grid, const std::string& cnpj,
                                const std::string& sale_type);

}  // namespace replenishment
