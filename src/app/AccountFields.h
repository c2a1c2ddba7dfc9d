#pragma once

// The longest user name and password, in characters (UTF-16 units, as the window's edit fields
// count them): the window holds no more, and the command line refuses a longer user name.
inline constexpr int kMaxFieldCharacters = 16;

// The longest internet-discovery account and password, as the dialog's fields hold them.
inline constexpr int kMaxXmppJidCharacters = 32;
inline constexpr int kMaxXmppPasswordCharacters = 64;
