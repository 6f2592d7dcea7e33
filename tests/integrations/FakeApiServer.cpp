// Nothing of its own: FakeApiServer is FakeHttpServer (tests/common). The file stays so that test targets
// which still list it build.
#include "FakeApiServer.h"
