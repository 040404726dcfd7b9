// A shared module that the kernel can also start as a program: its entry
// point leaves the file "module-ran" in the working folder and exits. No C
// library is set up when it runs so: only system calls.

#include <sys/syscall.h>

#if !defined(__x86_64__)
#error "the entry point speaks the x86-64 system call convention"
#endif

namespace {

long systemCall(long number, long a, long b, long c)
{
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

} // namespace

extern "C" int marlin_test_module_value()
{
    return 42;
}

extern "C" [[noreturn]] void marlin_test_module_entry()
{
    static const char name[] = "module-ran";
    const long fd = systemCall(SYS_open, long(name), 0101 /* O_WRONLY | O_CREAT */, 0644);
    systemCall(SYS_close, fd, 0, 0);
    for (;;)
        systemCall(SYS_exit_group, 0, 0, 0);
}
