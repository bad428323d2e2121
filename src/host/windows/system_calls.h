// The system calls the Windows file system code makes, all through one table: the program calls
// the system's own functions, and a test may replace any of them by name (host/testing.h) to
// make it fail as the system would, so that no code of the program has a branch for tests.
#pragma once

#include "host/windows/windows_io.h"

namespace zadazi::host::windows {

struct SystemCalls {
  HANDLE(WINAPI* CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  BOOL(WINAPI* CloseHandle)(HANDLE);
  BOOL(WINAPI* ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE);
  BOOL(WINAPI* SetFilePointerEx)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);
  BOOL(WINAPI* GetFileSizeEx)(HANDLE, PLARGE_INTEGER);
  DWORD(WINAPI* GetFileType)(HANDLE);
  BOOL(WINAPI* GetFileInformationByHandle)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
  BOOL(WINAPI* GetFileInformationByHandleEx)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  BOOL(WINAPI* SetFileInformationByHandle)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  BOOL(WINAPI* SetFileTime)(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*);
  DWORD(WINAPI* GetFileAttributesW)(LPCWSTR);
  BOOL(WINAPI* SetFileAttributesW)(LPCWSTR, DWORD);
  BOOL(WINAPI* DeleteFileW)(LPCWSTR);
  BOOL(WINAPI* MoveFileExW)(LPCWSTR, LPCWSTR, DWORD);
  BOOL(WINAPI* CreateHardLinkW)(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES);
  BOOL(WINAPI* LockFileEx)(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED);
  BOOL(WINAPI* UnlockFileEx)(HANDLE, DWORD, DWORD, DWORD, LPOVERLAPPED);
  HANDLE(WINAPI* FindFirstFileW)(LPCWSTR, LPWIN32_FIND_DATAW);
  HANDLE(WINAPI* FindFirstFileExW)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
  BOOL(WINAPI* FindNextFileW)(HANDLE, LPWIN32_FIND_DATAW);
  BOOL(WINAPI* GetDiskFreeSpaceExW)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  BOOL(WINAPI* GetDiskFreeSpaceW)(LPCWSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD);
};

// The table the file system code calls through, and the system's own calls it starts with.
extern SystemCalls sys;
extern const SystemCalls kSystemsOwnCalls;

// Calls visit.template operator()<&SystemCalls::member>("name") for every call of the table, so
// that code can be made for each of them by its type.
template <typename Visit>
void ForEachSystemCall(Visit&& visit) {
  visit.template operator()<&SystemCalls::CreateFileW>("CreateFileW");
  visit.template operator()<&SystemCalls::CloseHandle>("CloseHandle");
  visit.template operator()<&SystemCalls::ReadFile>("ReadFile");
  visit.template operator()<&SystemCalls::WriteFile>("WriteFile");
  visit.template operator()<&SystemCalls::FlushFileBuffers>("FlushFileBuffers");
  visit.template operator()<&SystemCalls::SetFilePointerEx>("SetFilePointerEx");
  visit.template operator()<&SystemCalls::GetFileSizeEx>("GetFileSizeEx");
  visit.template operator()<&SystemCalls::GetFileType>("GetFileType");
  visit.template operator()<&SystemCalls::GetFileInformationByHandle>("GetFileInformationByHandle");
  visit.template operator()<&SystemCalls::GetFileInformationByHandleEx>("GetFileInformationByHandleEx");
  visit.template operator()<&SystemCalls::SetFileInformationByHandle>("SetFileInformationByHandle");
  visit.template operator()<&SystemCalls::SetFileTime>("SetFileTime");
  visit.template operator()<&SystemCalls::GetFileAttributesW>("GetFileAttributesW");
  visit.template operator()<&SystemCalls::SetFileAttributesW>("SetFileAttributesW");
  visit.template operator()<&SystemCalls::DeleteFileW>("DeleteFileW");
  visit.template operator()<&SystemCalls::MoveFileExW>("MoveFileExW");
  visit.template operator()<&SystemCalls::CreateHardLinkW>("CreateHardLinkW");
  visit.template operator()<&SystemCalls::LockFileEx>("LockFileEx");
  visit.template operator()<&SystemCalls::UnlockFileEx>("UnlockFileEx");
  visit.template operator()<&SystemCalls::FindFirstFileW>("FindFirstFileW");
  visit.template operator()<&SystemCalls::FindFirstFileExW>("FindFirstFileExW");
  visit.template operator()<&SystemCalls::FindNextFileW>("FindNextFileW");
  visit.template operator()<&SystemCalls::GetDiskFreeSpaceExW>("GetDiskFreeSpaceExW");
  visit.template operator()<&SystemCalls::GetDiskFreeSpaceW>("GetDiskFreeSpaceW");
}

}  // namespace zadazi::host::windows
