#pragma once

#include "ClipsteadShared/Views/Task/UIComponent.h"

#include <QWidget>

class JobTaskViewModel;

// The control of one component of a task's form, bound to the task property it reads and writes. A row is
// made once for its component and shows the current values at every refresh, so a field keeps its focus and
// cursor while the user types into it.
class TaskFormRow : public QWidget
{
    Q_OBJECT

public:
    // The one place where a component's kind decides its control. Null for an unknown type, which draws
    // nothing.
    static TaskFormRow *make(const UIComponent &component, JobTaskViewModel &model, QWidget *parent);

    const UIComponent &component() const { return m_component; }

    // Shows the values as the task view reads them now.
    virtual void refresh() = 0;

protected:
    TaskFormRow(UIComponent component, JobTaskViewModel &model, QWidget *parent);

    // Colours come from the palette when they are applied; called again when the palette changes.
    virtual void applyStyle() {}
    void changeEvent(QEvent *event) override;

    // The component's key: the task property the control is bound to.
    const QString &key() const { return m_component.key; }
    // The caption above a control: the label in capitals, small, bold and in the secondary colour. The control
    // given, if any, is linked to it and named after the label for the accessibility bus.
    QWidget *caption(QWidget *control = nullptr);

    const UIComponent m_component;
    JobTaskViewModel &m_model;
};
