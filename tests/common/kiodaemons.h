#pragma once

// KIO's helper daemons, which tests activate on their private bus and which
// outlive it.

namespace MarlinTest {

// Ends kiod, the password server, the SSL daemon and the cookie jar of the
// test's bus, each once.
void stopKioDaemons();

} // namespace MarlinTest
