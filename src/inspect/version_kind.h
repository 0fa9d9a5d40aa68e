#pragma once

// Which Clipper compiler a version marker names.
enum class VersionKind : unsigned char { none = 0, clipper_501 = 1, clipper_52 = 2 };
