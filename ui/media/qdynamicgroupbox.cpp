/*
 * Defines the constructor, which passes the parent on, and the destructor.
 */
#include "ui/media/qdynamicgroupbox.h"

QDynamicGroupBox::QDynamicGroupBox(QWidget *parent)
    : QGroupBox(parent)
{
}

QDynamicGroupBox::~QDynamicGroupBox() = default;
