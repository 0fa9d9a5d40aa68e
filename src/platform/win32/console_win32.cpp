#include <algorithm>
#include <new>
#include <string>
#include <windows.h>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/file_host.h"
#include "platform/win32/console_input.h"
#include "platform/win32/wide_names.h"

namespace {
// The control handler runs on a thread of its own: the console buffer is
// changed and written only under this lock.
CRITICAL_SECTION console_lock;
DWORD main_thread_id = 0;
// The main thread's depth of console sections; only the main thread uses it.
int main_depth = 0;
// Set by the first console event or failed allocation: the run is ending.
volatile LONG ending = 0;
// The thread that ends the run, when it may be the main thread (out of memory).
volatile DWORD ending_thread = 0;
// The reason of the failed write to standard output, for the closing note.
DWORD stdout_error = 0;
// How long the control handler lets pending output go out: a reader that takes
// nothing (a pager kept waiting on a full pipe) must not keep the process alive,
// and a write blocked on a pipe cannot be called back everywhere (not under Wine).
constexpr DWORD last_flush_ms = 300;

DWORD WINAPI end_after_last_flush(void* out_of_memory) {
    Sleep(last_flush_ms);
    if (out_of_memory != nullptr) {
        console_tell_out_of_memory();
        TerminateProcess(GetCurrentProcess(), 1);
    }
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

BOOL WINAPI on_console_event(DWORD) {
    // A second event while the first is being handled: that one ends the process.
    if (InterlockedExchange(&ending, 1) != 0) {
        Sleep(INFINITE);
    }
    restore_console_input_for_good();
    HANDLE timer = CreateThread(nullptr, 0, end_after_last_flush, nullptr, 0, nullptr);
    if (timer != nullptr) CloseHandle(timer);
    // Within the timer's bound: the main thread's line in flight comes first.
    host_write_ending();
    // The main thread holds the lock at most until its write in flight comes
    // back, and takes it no more; the handler keeps it to the end, so nothing is
    // printed after the last flush.
    host_console_enter();
    console_flush();
    return FALSE; // the default handler then ends the process
}

// On whichever thread the allocation failed, with nothing allocated: the
// clean-up of a console event, then the line and status 1. The handler never
// returns, so the throwing new never throws.
void on_out_of_memory() {
    const DWORD self = GetCurrentThreadId();
    // Only the thread that won records itself: a later one that fails too
    // waits for the end, and the main thread is not sent to sleep by it. The
    // winner failing again inside the clean-up ends at once.
    if (InterlockedCompareExchange(&ending, 1, 0) != 0) {
        if (ending_thread == self) TerminateProcess(GetCurrentProcess(), 1);
        Sleep(INFINITE);
    }
    ending_thread = self;
    restore_console_input_for_good();
    // A write that waits on a full pipe holds the lock: the timer ends the
    // run all the same. Without a thread for it, the lock is waited for.
    static int marker;
    HANDLE timer = CreateThread(nullptr, 0, end_after_last_flush, &marker, 0, nullptr);
    if (timer != nullptr) CloseHandle(timer);
    host_write_ending();
    host_console_enter();
    console_add_out_of_memory_output();
    console_flush();
    console_tell_out_of_memory();
    // Not ExitProcess: the detach of the DLLs, with the other threads killed
    // where they stood, could wait for a heap lock one of them held.
    TerminateProcess(GetCurrentProcess(), 1);
    Sleep(INFINITE);
}
} // namespace

void host_console_enter() {
    const bool main = GetCurrentThreadId() == main_thread_id;
    // The run is ending: the main thread prints nothing more and waits here for
    // the end that the control handler brings.
    if (main && main_depth == 0 && ending != 0 && ending_thread != main_thread_id) Sleep(INFINITE);
    EnterCriticalSection(&console_lock);
    if (main) ++main_depth;
}

void host_console_leave() {
    if (GetCurrentThreadId() == main_thread_id) --main_depth;
    LeaveCriticalSection(&console_lock);
}

std::int64_t host_write_stdout(const char* data, std::size_t len) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
    // A write that succeeds and takes nothing (a full pipe that never waits) is
    // no failure: it is tried again a little later, unless the run is ending.
    while (true) {
        DWORD n = 0;
        if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, want, &n, nullptr)) {
            // A pipe whose reader has gone, or is going (`| more` ended); Wine
            // says the pipe is not connected.
            const DWORD error = GetLastError();
            if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                error == ERROR_PIPE_NOT_CONNECTED)
                return write_reader_gone;
            stdout_error = error;
            return -1;
        }
        if (n > 0 || ending != 0) return n;
        Sleep(1);
    }
}

void console_start() {
    main_thread_id = GetCurrentThreadId();
    InitializeCriticalSection(&console_lock);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    console_set_terminal(out != INVALID_HANDLE_VALUE && out != nullptr &&
                         GetConsoleMode(out, &mode) != 0);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    console_set_error_terminal(err != INVALID_HANDLE_VALUE && err != nullptr &&
                               GetConsoleMode(err, &mode) != 0);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    std::set_new_handler(on_out_of_memory);
}

void host_write_stderr(const char* data, std::size_t len) {
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), data, static_cast<DWORD>(len), &n, nullptr);
}

std::string host_write_failure_reason() {
    return windows_error_text(stdout_error);
}

int console_finish(int status) {
    console_flush();
    restore_console_input();
    if (!console_told_failure()) return status;
    return status == 0 ? 1 : status;
}

// The control handler runs on a thread of its own and takes the console lock:
// no thread needs a mask.
void with_console_signals_blocked(void (*start)(void* context), void* context) {
    start(context);
}

const char* host_line_end() {
    return "\r\n";
}
