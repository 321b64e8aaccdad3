/*
 * Loads libcurl at run time and fills a table of function pointers by looking the symbols up by
 * name. The first call of `curl_library` does the loading and libcurl's global start; later calls
 * share that outcome, success or failure alike.
 */
#include "lib/http/curl_library.h"

#include <string>

#include "lib/os/shared_library.h"

namespace http {

namespace {

// `Function` is deduced from the pointer passed in, so that pointer's declared type must match the
// signature of the named symbol.
template <typename Function>
base::Result<void> bind(void* library, const char* name, Function& into) {
    auto symbol = os::library_symbol(library, name);
    if (!symbol) return std::unexpected(symbol.error());
    into = reinterpret_cast<Function>(*symbol);
    return {};
}

base::Result<CurlLibrary> open_curl() {
    auto library = os::open_shared_library("libcurl.so.4");
    if (!library) return std::unexpected(library.error());
    CurlLibrary curl{};
    CURLcode (*global_init)(long) = nullptr;
    // The lookups all run before the loop starts; the first failed one in list order is reported.
    for (auto bound :
         {bind(*library, "curl_global_init", global_init), bind(*library, "curl_easy_init", curl.easy_init),
          bind(*library, "curl_easy_setopt", curl.easy_setopt),
          bind(*library, "curl_easy_perform", curl.easy_perform),
          bind(*library, "curl_easy_getinfo", curl.easy_getinfo),
          bind(*library, "curl_easy_cleanup", curl.easy_cleanup),
          bind(*library, "curl_easy_strerror", curl.easy_strerror),
          bind(*library, "curl_slist_append", curl.slist_append),
          bind(*library, "curl_slist_free_all", curl.slist_free_all), bind(*library, "curl_url", curl.url),
          bind(*library, "curl_url_set", curl.url_set), bind(*library, "curl_url_get", curl.url_get),
          bind(*library, "curl_url_cleanup", curl.url_cleanup), bind(*library, "curl_free", curl.free)}) {
        if (!bound) return std::unexpected(bound.error());
    }
    // `easy_strerror` is bound by now, so a failed start can be named.
    if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return base::fail("libcurl didn't start: " + std::string(curl.easy_strerror(code)));
    return curl;
}

}  // namespace

base::Result<const CurlLibrary*> curl_library() {
    // Concurrent first callers wait for one initialisation, and the returned pointer stays valid
    // because it points into this static.
    static const base::Result<CurlLibrary> opened = open_curl();
    if (!opened) return base::fail("can't use libcurl: " + opened.error().message);
    return &*opened;
}

}  // namespace http
