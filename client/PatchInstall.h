#pragma once
// Installation of updates dropped into the two waiting folders of the game
// folder: Temp (program files, replaced one for one) and Image\Temp (pack
// patches merged into their packs, and the chart list).
#include <cstdint>

// Moves every file of Temp over the file of the same name in the game folder
// (an atomic replace: the old file stays until the new one is in place).
// Each file moved sets exit code 1. Returns 1 when there is no Temp folder,
// else removeFolder AND the emptied folder could be removed.
int32_t InstallPendingFiles(int32_t removeFolder);

// Installs Image\Temp in name order: Name_NN.vpi / Name_NN.vpa patches are
// merged into Image\Name.vpi / .vpa (or become it when it is missing),
// KVNList.dat replaces its old copy. A patch is deleted only after its merge
// succeeded; one that stays waiting holds back the later patches of the
// same target.
void InstallImagePatches();

// Merges the patch pack into the target pack (file paths). Both are checked
// first; an invalid pair, or any failure, leaves the target unchanged. The
// merged pack is written to a temporary file that replaces the target.
// Returns true when the target was replaced.
bool MergePackPatch(const char* patchPath, const char* targetPath);
