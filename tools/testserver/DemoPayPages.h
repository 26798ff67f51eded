#pragma once
// The web side of the demo store: the payment, gift, cash, pass and coupon
// pages and the pay forms' target (the routes are told in DemoStore.h).
#include <string>

#include "testserver/DemoStore.h"
#include "testserver/HttpServer.h"

namespace testserver {

// The page of a request to one of the store's routes; false (nothing set)
// for any other path.
bool DemoPayPage(DemoStore& store, const HttpRequest& request, int* status, std::string* html);

} // namespace testserver
