// The web portal's base address.
#include "client/engine/portal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef PINDO_PORTAL_URL
#define PINDO_PORTAL_URL "http://127.0.0.1:18080/"
#endif

const char* PortalBaseUrl() {
  static char base[256];
  if (!base[0]) {
    const char* env = std::getenv("PINDO_PORTAL_URL");
    const char* url = env && env[0] ? env : PINDO_PORTAL_URL;
    std::snprintf(base, sizeof base - 1, "%s", url);
    size_t n = std::strlen(base);
    if (n > 0 && base[n - 1] != '/') base[n] = '/', base[n + 1] = 0;
  }
  return base;
}

void PortalUrl(char* out, size_t room, const char* page) {
  if (room == 0) return;
  std::snprintf(out, room, "%s%s", PortalBaseUrl(), page);
}

// The product's own web site (the help pages): PINDO_SITE_URL in the environment, or
// the portal's address.
void SiteUrl(char* out, size_t room, const char* page) {
  if (room == 0) return;
  const char* env = std::getenv("PINDO_SITE_URL");
  if (!env || !env[0]) {
    PortalUrl(out, room, page);
    return;
  }
  size_t n = std::strlen(env);
  std::snprintf(out, room, "%s%s%s", env, env[n - 1] == '/' ? "" : "/", page);
}
