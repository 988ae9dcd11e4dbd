#pragma once

#include "flows/RegisterRecorder.h"

class Master;

// The label register of the window's runs: the one ORVELA_REGISTER names, else the key url of the
// settings section [Label register], else labels.sqlite in the working folder.
RegisterChoice windowRegisterChoice();

// The recorder's lines as status lines of the window's log, errors as such (kind "e").
RecorderSay windowRegisterSay(Master &master);

// For a recorder that works on the GUI thread (Single Mode, the start-up): a PostgreSQL server
// that does not answer holds the window for this connect timeout (libpq's least) per connection
// attempt (two with libpq's default sslmode=prefer), and a locked register for at most this lock
// timeout, before its records go to the journal.
inline constexpr int kWindowRegisterConnectSeconds = 2;
inline constexpr int kWindowRegisterLockMs = 2000;
RegisterOptions guiThreadRegisterOptions();
