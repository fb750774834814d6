// The news that make a tree rest, as the system sends them to a window: the session's
// (WM_WTSSESSION_CHANGE, wtsapi32.h's codes, the session's number in lParam) and the console
// display's power state (WM_POWERBROADCAST with PBT_POWERSETTINGCHANGE, lParam pointing at a
// POWERBROADCAST_SETTING in the receiver's own memory). Shared by the end-to-end tests and the
// resting-cost benchmark's sender.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace restnews {

inline constexpr WPARAM kConsoleConnect = 1, kConsoleDisconnect = 2, kSessionLock = 7,
                        kSessionUnlock = 8;
// GUID_CONSOLE_DISPLAY_STATE: a DWORD, 0 off, 1 on, 2 dimmed.
inline constexpr GUID kConsoleDisplayState = {
    0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};

inline DWORD OwnSession() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

inline std::vector<BYTE> DwordBytes(DWORD value) {
    std::vector<BYTE> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// A power setting written into another process's memory, where the system would put it;
// freed with the object. lParam() is 0 when it could not be written.
class RemoteSetting {
public:
    RemoteSetting(HANDLE process, const GUID& guid, const std::vector<BYTE>& data)
        : process_(process) {
        std::vector<BYTE> bytes(offsetof(POWERBROADCAST_SETTING, Data) + data.size());
        auto* setting = reinterpret_cast<POWERBROADCAST_SETTING*>(bytes.data());
        setting->PowerSetting = guid;
        setting->DataLength = static_cast<DWORD>(data.size());
        std::memcpy(bytes.data() + offsetof(POWERBROADCAST_SETTING, Data), data.data(),
                    data.size());
        at_ = VirtualAllocEx(process, nullptr, bytes.size(), MEM_COMMIT | MEM_RESERVE,
                             PAGE_READWRITE);
        SIZE_T written = 0;
        if (at_ && !WriteProcessMemory(process, at_, bytes.data(), bytes.size(), &written)) {
            VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
            at_ = nullptr;
        }
    }
    ~RemoteSetting() {
        if (at_)
            VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
    }
    RemoteSetting(const RemoteSetting&) = delete;
    RemoteSetting& operator=(const RemoteSetting&) = delete;
    LPARAM lParam() const { return reinterpret_cast<LPARAM>(at_); }

private:
    HANDLE process_;
    void* at_ = nullptr;
};

} // namespace restnews
