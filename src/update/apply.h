// Swapping a portable copy's executable for a downloaded one, and back.
#pragma once

#include <string>

#include "base/error.h"

namespace update {

// Swaps the running executable (RunningExe) for the file at newPath and
// returns the executable's path. See applyPortableAt; a path that cannot
// be found fails with "定位当前程序失败: ...".
base::Result<std::string> ApplyPortable(const std::string& newPath);

// Keeps exePath as exePath + ".old" (replacing an earlier one) and moves
// newPath to exePath. Errors:
// - "更新包文件名与当前程序冲突，请手动到面板下载" when both paths are one file
//   (letter case ignored); nothing changes;
// - "替换失败（无法重命名当前程序）: ..." when exePath cannot be moved
//   aside; newPath is deleted;
// - "替换失败（无法写入新程序）: ..." when newPath cannot take its place;
//   the ".old" file is moved back, so exePath is the old program again.
base::Status applyPortableAt(const std::string& newPath, const std::string& exePath);

// Puts exePath + ".old" back in place of exePath. Without a ".old" file it
// changes nothing and fails.
base::Status RollbackPortable(const std::string& exePath);

}  // namespace update
