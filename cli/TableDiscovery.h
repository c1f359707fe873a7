// Finds the device paths of the tables present: real ones on USB, and those of any further
// source (the simulated tables of --simulate).
#pragma once

#include <QStringList>

#include <functional>

QStringList presentTables();
void addTableSource(std::function<QStringList()> source);
