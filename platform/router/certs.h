// platform/router/certs.h: the certificate templates (OpenSSL request configurations) the
// RADIUS server's certificates are made from.
//
// Implemented in platform/router/certs.cpp.
#pragma once

#include <string_view>

constexpr int kCertServer = 1; // the server certificate's template (server.cnf)
constexpr int kCertCa = 2;     // the certificate authority's template (ca.cnf)

// Rewrites the template at `cnf` for this router: in its distinguished-name section (the one
// `distinguished_name` names) countryName, stateOrProvinceName, localityName,
// organizationName and emailAddress from `radius_country`, `radius_state`, `radius_locality`,
// `radius_organisation` and `radius_email`, and commonName from `common_name`; default_days from
// `radius_expiration`; input_password and output_password from `pass`. The file is written anew, 0600. A
// value that could end the line or quote, expand or comment there leaves the template's own line; a
// passphrase that is not one plain word (is_plain_word, it reaches the templates' shell and make lines) or a
// missing template writes nothing: -1. 0 when the template was rewritten. `type` names the template
// (kCertServer, kCertCa); both get the same fields.
int gen_cert(const char* cnf, int type, std::string_view common_name, std::string_view pass);
// The other templates of the set (the sample client's, the inner server's): input_password and
// output_password, so that no key is made with the sample passphrase, and the subject fields
// the authority's policy makes them match (country, state, locality, organisation); their own
// commonName and emailAddress stay. The same checks and result as gen_cert.
int gen_cert_member(const char* cnf, std::string_view pass);
