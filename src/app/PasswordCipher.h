#pragma once

#include <QByteArray>
#include <QString>

// The stored form of passwords ("PASS" of an account and "XMPP_PASS"): a length byte, the password's
// bytes (UTF-8) and zero padding to a multiple of 8, each 8-byte block enciphered with Blowfish-ECB
// (halves read little-endian), written as upper-case hexadecimal.
QString EncodePassword(const QString& password);

// Reverses EncodePassword. An empty result means "not a stored password": callers then take the
// stored text itself as the password.
QString DecodePassword(const QString& stored);

// The same two operations with an explicit key, for the published test vectors.
QByteArray BlowfishEcbLittleEndian(const QByteArray& key, const QByteArray& blocks, bool encrypt);
