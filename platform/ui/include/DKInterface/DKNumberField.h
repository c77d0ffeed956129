#pragma once

// A number field bound to a value that lives elsewhere (a property of the
// model). What the user types is a draft: it is written through the binding
// only when committed (Return, leaving the field, an arrow step), and the field
// then shows the value as it was stored. A change of the value while the user
// is typing never rewrites the draft under the cursor.
//
// The undo keys follow the draft: while the field holds one, Ctrl+Z undoes the
// typing as in any text field; once it is committed (or when nothing was
// typed), the keys belong to the window's Undo and Redo, which undo the document.

#include <DKInterface/DKInterfaceExport.h>

#include <DKInterface/Binding.h>

#include <QDoubleSpinBox>

class DK_INTERFACE_EXPORT DKNumberField : public QDoubleSpinBox {
public:
    explicit DKNumberField(dk::Binding<double> binding, QWidget* parent = nullptr);

    // Shows the bound value, unless the field holds a draft.
    void refresh();
    // Whether the field shows typed text that is not yet written.
    bool hasDraft() const;

protected:
    bool event(QEvent* event) override;

private:
    dk::Binding<double> binding_;
};
