#pragma once

#include "http/RequestParser.h"

// Whether a request came from a page of another site. A browser sends the account's stored credentials
// with the requests that any page makes to this server, and names that page's origin in "Origin"; it is
// this server's own when it is "http://" followed by the "Host" the browser asked for. Phones send no
// "Origin", so their requests are never foreign.
bool IsForeignOrigin(const RequestState& request);
