#pragma once

// A soft limit on the size of the files the test's process writes
// (RLIMIT_FSIZE), for tests of what a job does with a file too large to
// write; the old limit comes back when it goes. A job's item threads read
// the limit when they start.

#include <sys/resource.h>

namespace MarlinTest {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit limit = m_old;
        limit.rlim_cur = soft;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isSet() const { return m_set; }

private:
    struct rlimit m_old;
    bool m_set = false;
};

} // namespace MarlinTest
