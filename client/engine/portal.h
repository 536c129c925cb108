// The web portal's base address: a setting, so that tests and local runs can point
// the client at 127.0.0.1. PINDO_PORTAL_URL in the environment overrides the build's
// default (the CMake setting of the same name).
#pragma once
#include <cstddef>

// The base address, ending in '/', e.g. "http://127.0.0.1:18080/".
const char* PortalBaseUrl();
// The base address followed by a page ("download/pindo.ini"); cut to the room.
void PortalUrl(char* out, size_t room, const char* page);
// A page of the product's own web site (the help pages); the site is PINDO_SITE_URL
// in the environment, or else the portal's address.
void SiteUrl(char* out, size_t room, const char* page);
