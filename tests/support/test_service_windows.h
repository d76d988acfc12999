// A service under the Windows service manager for tests: ombri_testsvc.exe
// (tests/helpers, built beside the test program) registered under the name
// of the service it stands in for, writing "start" and "stop" lines to a
// record file of the test's choosing.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class TestService {
 public:
  // Registers a demand-start service NAME (a leftover of that name from an
  // earlier run is stopped and replaced). Null when the service manager
  // refuses (no administrator rights).
  static std::unique_ptr<TestService> Install(const std::string& name,
                                              const std::string& recordFile);
  // Stops the service if it runs and deletes it.
  ~TestService();

  // The lines the service wrote so far ("start", "stop").
  std::vector<std::string> Record() const;
  // Starts it and waits until it runs.
  bool Start() const;
  // The service manager's state ("Running", "Stopped", ...).
  std::string State() const;
  const std::string& Name() const { return name_; }

 private:
  TestService() = default;
  std::string name_, record_;
};

}  // namespace testsupport
