#include "update/apply.h"

#include "base/file.h"
#include "base/text.h"
#include "update/update.h"

namespace update {

base::Result<std::string> ApplyPortable(const std::string& newPath) {
  std::string exe = RunningExe();
  if (exe.empty())
    return base::FailWrap("定位当前程序失败", base::Error("找不到正在运行的程序文件", base::ErrKind::kNotExist));
  if (auto st = applyPortableAt(newPath, exe); !st) return base::Fail(st.error());
  return exe;
}

base::Status applyPortableAt(const std::string& newPath, const std::string& exePath) {
  if (base::EqualFold(newPath, exePath))
    return base::Fail("更新包文件名与当前程序冲突，请手动到面板下载");
  std::string old = exePath + ".old";
  (void)base::RemoveFile(old);
  if (auto st = base::Rename(exePath, old); !st) {
    (void)base::RemoveFile(newPath);
    return base::FailWrap("替换失败（无法重命名当前程序）", st.error());
  }
  if (auto st = base::Rename(newPath, exePath); !st) {
    (void)base::Rename(old, exePath);
    return base::FailWrap("替换失败（无法写入新程序）", st.error());
  }
  return {};
}

base::Status RollbackPortable(const std::string& exePath) {
  std::string old = exePath + ".old";
  if (auto size = base::FileSize(old); !size) return base::Fail(size.error());
  (void)base::RemoveFile(exePath);
  return base::Rename(old, exePath);
}

}  // namespace update
