// ZeroTier for the settings page: this PC's state with a hint sentence,
// and the whole setup run in the background (fetch and install the client
// when it is missing, then join the network), reporting one progress
// sentence at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace printsvc {

// The ZeroTier state as the page receives it.
struct ZTView {
  bool Installed = false;        // the client is present
  bool Joined = false;           // the network is in the client's list, or the PC has a ZeroTier address
  bool Ready = false;            // some ZeroTier adapter has an address
  std::string NetworkID;         // the ID asked about (normalised), else the saved one
  std::vector<std::string> IPs;  // ZeroTier addresses; empty when there are none
  std::string Address;           // this PC's node address; "" when not installed or unknown
  std::string Hint;              // one sentence for the page
  bool Legacy = false;           // Windows before 10
  bool Busy = false;             // a setup runs
  std::string Msg;               // its progress sentence; afterwards its result or error
  bool MsgOK = false;            // the last finished setup succeeded

  // {"installed", "joined", "ready", "networkId", "ips", "address", "hint",
  //  "legacy", "busy", "msg", "msgOk"}, in that order.
  base::Json ToJson() const;
  bool operator==(const ZTView&) const = default;
};

// The state for a network ID; an empty one means the ID saved in
// config.json ("ztNetwork"). Never fails; runs the ZeroTier tool, so it
// takes as long as that does. Any thread, also while a setup runs.
ZTView ZTState(const std::string& nwid);

// Checks the ID and starts the setup in the background. Fails at once
// with "网络 ID 不对，应该是 16 位（0-9、a-f），在 ZeroTier 管理页面能看到"
// (nothing changes) or, while a setup runs, "正在安装，请稍等" (the running
// setup goes on). Otherwise saves the normalised ID as "ztNetwork" in
// config.json when it differs (a failure to save is ignored), returns, and
// the setup's progress and result show in ZTState's Busy, Msg and MsgOK.
// One setup at a time per process.
base::Status StartZTSetup(const std::string& nwid);

// Makes the sentence the current message of the running setup (success
// stays false). Used by the setup task.
void ztProgress(const std::string& sentence);

// The setup itself, on the caller's thread, for a normalised network ID:
// only joins when the client is present; otherwise fetches the installer
// the update manifest offers for this Windows version, downloads and
// verifies it into the update folder, installs it silently and joins. The
// downloaded installer is deleted on every way out. Returns the result
// sentence or the error to show. On Linux a missing client is not
// installed: the error tells the user how to install it.
base::Result<std::string> setupZeroTier(const std::string& nwid);

// True when the Windows major version (RtlGetVersion) is below 10; false
// on Linux.
bool BelowWin10();

// Tests only: called with every message the setup state takes, in order
// (null: nobody is told). Called under the setup lock: it must not call
// back into this file.
void TEST_OnMessage(std::function<void(const std::string& msg, bool busy, bool ok)> hook);

}  // namespace printsvc
