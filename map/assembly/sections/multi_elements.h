// Multi elements: within one cell, consecutive objects of one class that
// share a database record are stored together. Points become Multi 1D
// elements, areas Multi 2DC (first area list) or Multi Base 2DC (second
// list) elements, and lines of one record are merged; the cell's per-kind
// counts and sizes follow, and with them every offset of the cells and
// elements sections. Also the suppression of border chains before the
// chains are written, and the writers of the three multi kinds.
#pragma once
#include <cstdint>

struct CellNode;
struct CellRecord;

// Every cell record of the level list, in list order: database pointers,
// the four per-list steps, the location index step with kind 12. Returns
// the byte size of the cells section (per record 10 + 7 per kind it holds).
uint32_t PrepareMultiElements();

// The per-list steps; a step whose list is empty does nothing. Each ends
// with the location index step of its kind (Multi 1D also its word lines).
void BuildMultiElements1D(int level, CellRecord& cell);
void MergeElements2DO(int level, CellRecord& cell);
void BuildMultiElements2DC(int level, CellRecord& cell);
void BuildMultiBaseElements2DC(int level, CellRecord& cell);

// Areas leave out their border chains: such a chain's length is kept in
// its length copy and set to 0, so the chains section skips it; a line that
// uses one gets it back and marks it, so only the line refers to it.
void SuppressBorderChains();

// Append the cell's elements of their kind and check the bytes appended
// against the cell's size of the kind.
void WriteMultiElements1D(int level, const CellNode& node, CellRecord& cell);
void WriteMultiElements2DC(int level, const CellNode& node, CellRecord& cell);
void WriteMultiBaseElements2DC(int level, const CellNode& node, CellRecord& cell);
