#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// A host text that is an IPv4 address written out: four dot-separated
// decimal fields, each 0 to 255, and nothing else. Returns the address in
// host byte order, or nothing when the text must go to name lookup instead.
std::optional<std::uint32_t> parseIpv4Literal(const QString& host);

// A host text that a name lookup could answer: labels of ASCII letters,
// digits and hyphens (no hyphen first or last), 1 to 63 characters each,
// joined by single dots, 253 characters in all; blanks around the text are
// the resolver's business. A text of digits and dots only is no name; it
// passes only in the short numeric forms that resolvers read as an address
// by themselves ("127.1", "127.0.1"), never with an empty field or a field
// too large for its place ("1..2.3", "192.168.1.300").
bool isLookupHost(const QString& host);

// The dotted decimal text of an address in host byte order.
QString ipv4Text(std::uint32_t address);
