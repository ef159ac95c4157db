#pragma once

#include "ClipsteadCore/Templates/TaskTemplate.h"

#include <QList>

// The templates the application hands out.
namespace TemplateProvider {

// The starter set a job receives at its first import: the first catalogue entries named "Import from Local
// File", "Transcribe" and "AI Clips", in that order; a name the catalogue lacks is skipped.
QList<TaskTemplate> basicTemplates();

// The whole catalogue.
const QList<TaskTemplate> &allTemplates();

}
