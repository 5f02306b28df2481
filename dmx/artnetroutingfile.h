#pragma once

class ArtNetPopulation;
class QString;

// The routing table file (".korart"): a QDataStream of stream version 12,
// big-endian, holding one list of item maps, one per row in list order (a
// 4-byte count, then each map as a QVariant). No magic number, no version.

// Replaces the rows with those of the file. Every entry is read and checked
// before the table is touched: a file that cannot be opened, an entry cut
// short or damaged, or one without the keys a row needs, returns false and
// leaves the rows as they were. An empty file or a count of 0 empties the
// table; a file cut between two entries gives the entries before the cut.
// Main thread.
bool readArtNetRoutingTable(const QString &path, ArtNetPopulation &population);

// Writes the rows through a temporary file that replaces the old one only
// when every byte reached the disk; false, the old file untouched, otherwise.
bool writeArtNetRoutingTable(const QString &path, const ArtNetPopulation &population);
