#pragma once

#include "FakeHttpServer.h"

namespace ledgerly::test {

// The pull tests' older name for the shared fake service.
using FakeApiServer = FakeHttpServer;

} // namespace ledgerly::test
