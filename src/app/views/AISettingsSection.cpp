/*
 * Builds the controls for AI correction and the learned list once, in the constructor, then keeps
 * them in step with the model. User edits go into the model as small configuration changes or as
 * calls for keys, model lists and words. The model's change signals lead back to redraw() and
 * redrawLearning(), which read the state afresh and fill the widgets. Most controls are wired to
 * signals that only a user's action sends, so filling them does not write back; the day counter
 * has no such signal and is blocked while it is filled. A text field being edited keeps its text
 * until the edit ends.
 */
#include "app/views/AISettingsSection.h"

#include "app/views/ViewParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrin::app {

namespace {

// Passes the length along because a string_view need not end in a zero byte.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

// Keeps a redraw from wiping out half-typed text: any model change can cause one while the user
// types. Both conditions count: a field that merely has the focus is still updated, and so is one
// whose edit was already taken over and its modified flag cleared.
void showUnlessEditing(QLineEdit* field, const QString& value) {
    if (field->hasFocus() && field->isModified()) return;
    field->setText(value);
    field->setModified(false);
}

}  // namespace

// Creates the widgets, connects them, and fills them last, so both redraws find every pointer set.
// Visibility and values that depend on the configuration are left to redraw().
AISettingsSection::AISettingsSection(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* ai = new QGroupBox(QStringLiteral("AI correction"), this);
    auto* aiLayout = new QVBoxLayout(ai);
    auto* engineForm = new QFormLayout;
    engine_ = new QComboBox(ai);
    // Each item carries its engine's value as data. The click handler and redraw() go by that
    // value and not by the position, so the list can change its order freely.
    for (const AIEngine engine : AIEngine::allCases())
        engine_->addItem(text(engine.title()), int(AIEngine::Value(engine)));
    engineForm->addRow(QStringLiteral("Engine"), engine_);
    aiLayout->addLayout(engineForm);

    // Holds everything except the engine choice, so redraw() hides it all with one call when the
    // engine is off.
    details_ = new QWidget(ai);
    auto* form = new QFormLayout(details_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* modelRow = new QHBoxLayout;
    modelField_ = new QLineEdit(details_);
    modelField_->setAccessibleName(QStringLiteral("Model"));
    choose_ = new QToolButton(details_);
    choose_->setText(QStringLiteral("Choose"));
    choose_->setPopupMode(QToolButton::InstantPopup);
    // The menu starts empty; redraw() fills it from the model's list of names.
    choose_->setMenu(new QMenu(choose_));
    loadModels_ = new QPushButton(QStringLiteral("Load Models"), details_);
    modelRow->addWidget(modelField_, 1);
    modelRow->addWidget(choose_);
    modelRow->addWidget(loadModels_);
    form->addRow(QStringLiteral("Model"), modelRow);
    address_ = new QLineEdit(details_);
    form->addRow(QStringLiteral("Address"), address_);

    keyRow_ = new QWidget(details_);
    auto* keyLayout = new QHBoxLayout(keyRow_);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keySource_ = new QLabel(keyRow_);
    key_ = new QLineEdit(keyRow_);
    key_->setEchoMode(QLineEdit::Password);
    key_->setPlaceholderText(QStringLiteral("Paste a key to keep it in the keyring"));
    store_ = new QPushButton(QStringLiteral("Store"), keyRow_);
    removeKey_ = new QPushButton(QStringLiteral("Remove"), keyRow_);
    keyLayout->addWidget(keySource_);
    keyLayout->addWidget(key_, 1);
    keyLayout->addWidget(store_);
    keyLayout->addWidget(removeKey_);
    // The label is a member so that redraw() can hide it together with keyRow_; hiding the field
    // alone would leave the word "Key" standing. The scope and day labels are kept for the same
    // reason.
    keyLabel_ = new QLabel(QStringLiteral("Key"), details_);
    form->addRow(keyLabel_, keyRow_);
    keyCaption_ = ViewParts::captionLabel(QString(), details_);
    form->addRow(keyCaption_);
    engineCaption_ = ViewParts::captionLabel(QString(), details_);
    form->addRow(engineCaption_);
    onSync_ = new QCheckBox(QStringLiteral("Read pages again after every sync"), details_);
    form->addRow(onSync_);
    scope_ = new QComboBox(details_);
    scope_->addItem(QStringLiteral("Only where recognition was unsure"), int(AISettings::Scope::uncertain));
    scope_->addItem(QStringLiteral("Every page with handwriting"), int(AISettings::Scope::all));
    scopeLabel_ = new QLabel(QStringLiteral("Pages"), details_);
    form->addRow(scopeLabel_, scope_);
    days_ = new QSpinBox(details_);
    // redraw() clamps the stored number to this same range; change both together.
    days_->setRange(1, 365);
    days_->setSingleStep(1);
    days_->setPrefix(QStringLiteral("Changed in the last "));
    days_->setSuffix(QStringLiteral(" days"));
    // Holds valueChanged back until typing is finished. Otherwise typing 30 would store 3 first
    // and then 30.
    days_->setKeyboardTracking(false);
    daysLabel_ = new QLabel(details_);
    form->addRow(daysLabel_, days_);
    auto* approval = ViewParts::captionLabel(QString(), details_);
    approval->setText(
        QStringLiteral("A model's reading waits in Review until you approve it. Only what you confirm "
                       "teaches Tavrin."));
    form->addRow(approval);
    aiLayout->addWidget(details_);
    layout->addWidget(ai);

    auto* learnedBox = new QGroupBox(QStringLiteral("What Tavrin has learned"), this);
    auto* learnedLayout = new QVBoxLayout(learnedBox);
    learned_ = new QFormLayout;
    learnedLayout->addLayout(learned_);
    auto* wordRow = new QHBoxLayout;
    word_ = new QLineEdit(learnedBox);
    word_->setPlaceholderText(QStringLiteral("Add a word you write (name, term)"));
    addWord_ = new QPushButton(QStringLiteral("Add"), learnedBox);
    removeWord_ = new QPushButton(QStringLiteral("Remove"), learnedBox);
    wordRow->addWidget(word_, 1);
    wordRow->addWidget(addWord_);
    wordRow->addWidget(removeWord_);
    learnedLayout->addLayout(wordRow);
    layout->addWidget(learnedBox);

    // `activated` comes only from the user's choice, so setCurrentIndex in redraw() does not lead
    // back here.
    connect(engine_, &QComboBox::activated, this, [this](int index) {
        const AIEngine chosen = AIEngine::Value(engine_->itemData(index).toInt());
        // Without this return, picking the current engine again would erase its model and address.
        if (chosen == model_.config().ai.engine) return;
        model_.update([chosen](Configuration& config) {
            // A model name and an address belong to one engine, so both go in the same update that
            // changes it, and the new engine starts from its defaults.
            config.ai.model.reset();
            config.ai.baseURL.reset();
            config.ai.engine = chosen;
        });
        model_.refreshAI();
    });
    // editingFinished comes on Return and again when the focus leaves, even if nothing was typed.
    // The modified flag lets one real edit through once.
    connect(modelField_, &QLineEdit::editingFinished, this, [this] {
        if (!modelField_->isModified()) return;
        // Must come before the redraw below: showUnlessEditing skips a field that is focused and
        // still modified.
        modelField_->setModified(false);
        const std::string typed = modelField_->text().toStdString();
        model_.update([typed](Configuration& config) {
            // An emptied field is stored as no value, not as an empty name, so the engine's
            // default applies again.
            config.ai.model = typed.empty() ? std::nullopt : std::optional<std::string>(typed);
        });
        // After the field was emptied, this puts the default name back for the engines that show
        // one.
        redraw();
    });
    // Works like the model field: one real edit is stored once, and an empty text clears the
    // stored address, after which the placeholder shows the engine's default.
    connect(address_, &QLineEdit::editingFinished, this, [this] {
        if (!address_->isModified()) return;
        address_->setModified(false);
        const std::string typed = address_->text().toStdString();
        model_.update([typed](Configuration& config) {
            config.ai.baseURL = typed.empty() ? std::nullopt : std::optional<std::string>(typed);
        });
    });
    // Nothing is returned here; the names arrive with aiModelsChanged, and redraw() puts them into
    // the Choose menu.
    connect(loadModels_, &QPushButton::clicked, &model_, &AppModel::fetchModels);
    connect(key_, &QLineEdit::textChanged, this,
            [this](const QString& typed) { store_->setEnabled(!typed.isEmpty()); });
    // The key is read before the field is cleared. Clearing also sends textChanged, which disables
    // Store again.
    connect(store_, &QPushButton::clicked, this, [this] {
        model_.storeKey(key_->text().toStdString());
        key_->clear();
    });
    connect(removeKey_, &QPushButton::clicked, &model_, &AppModel::removeKey);
    // `clicked` is not sent by setChecked, so redraw() can set the box without storing anything;
    // `toggled` would be sent.
    connect(onSync_, &QCheckBox::clicked, this,
            [this](bool on) { model_.update([on](Configuration& config) { config.ai.onSync = on; }); });
    connect(scope_, &QComboBox::activated, this, [this](int index) {
        const auto scope = AISettings::Scope::Value(scope_->itemData(index).toInt());
        model_.update([scope](Configuration& config) { config.ai.scope = scope; });
    });
    // valueChanged is sent for changes made in code too, which is why redraw() blocks the signals
    // of days_.
    connect(days_, &QSpinBox::valueChanged, this,
            [this](int days) { model_.update([days](Configuration& config) { config.ai.onSyncDays = days; }); });
    connect(word_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        addWord_->setEnabled(!typed.isEmpty());
        removeWord_->setEnabled(!typed.isEmpty());
    });
    // Each empties the field at once, without waiting for the operation.
    connect(addWord_, &QPushButton::clicked, this, [this] {
        const std::string word = word_->text().toStdString();
        word_->clear();
        model_.addWord(word);
    });
    connect(removeWord_, &QPushButton::clicked, this, [this] {
        const std::string word = word_->text().toStdString();
        word_->clear();
        model_.removeWord(word);
    });
    // The listed signals must share one signature, since the braces deduce a single pointer type.
    for (auto signal : {&AppModel::configChanged, &AppModel::aiModelsChanged, &AppModel::aiKeySourceChanged})
        connect(&model_, signal, this, &AISettingsSection::redraw);
    connect(&model_, &AppModel::learningChanged, this, &AISettingsSection::redrawLearning);
    // The fields are still empty and have sent no textChanged, so the buttons that depend on them
    // are disabled by hand.
    store_->setEnabled(false);
    addWord_->setEnabled(false);
    removeWord_->setEnabled(false);
    redraw();
    redrawLearning();
}

// A field that has the focus finishes its editing when it is destroyed with the section: that
// must not reach this section any more.
AISettingsSection::~AISettingsSection() {
    // The child fields are destroyed later, by the QWidget base destructor, when this class's part
    // is already gone. The lambdas were connected with `this` as context, so disconnecting that
    // receiver drops them.
    modelField_->disconnect(this);
    address_->disconnect(this);
}

// Refreshes at every showing and not just once at construction; what changes comes back through
// the model's signals.
void AISettingsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.refreshAI();
}

// Safe to repeat at any time: it takes everything from the model's current state and stores
// nothing.
void AISettingsSection::redraw() {
    const AISettings& ai = model_.config().ai;
    engine_->setCurrentIndex(engine_->findData(int(AIEngine::Value(ai.engine))));
    details_->setVisible(ai.engine != AIEngine::off);
    const auto fallback = ai.engine.defaultModel();
    // The stored name wins; without one, the default is shown for two engines only, and the others
    // get an empty field. A default shown here is not stored, because the field stays unmodified.
    showUnlessEditing(modelField_, ai.model ? QString::fromStdString(*ai.model)
                                   : fallback && (ai.engine == AIEngine::anthropic || ai.engine == AIEngine::brevot)
                                       ? text(*fallback)
                                       : QString());
    choose_->setVisible(!model_.aiModels().isEmpty());
    // Emptied first, or each redraw would add all the names again.
    choose_->menu()->clear();
    for (const QString& name : model_.aiModels())
        choose_->menu()->addAction(name, this, [this, name] {
            // The action outlives this loop, so it holds its own copy of the name.
            model_.update([chosen = name.toStdString()](Configuration& config) { config.ai.model = chosen; });
        });
    showUnlessEditing(address_, ai.baseURL ? QString::fromStdString(*ai.baseURL) : QString());
    address_->setPlaceholderText(text(ai.engine.defaultBaseURL()));

    // An engine without a key variable has no key row, label or caption at all.
    const auto variable = ai.engine.keyVariable();
    keyRow_->setVisible(variable.has_value());
    keyLabel_->setVisible(variable.has_value());
    keyCaption_->setVisible(variable.has_value());
    if (variable) {
        if (model_.aiKeySource().isNull()) {
            keySource_->setText(QStringLiteral("none found"));
            keySource_->setStyleSheet(QStringLiteral("color: #d96c00;"));
            keySource_->setForegroundRole(QPalette::WindowText);
        } else {
            keySource_->setText(QStringLiteral("from ") + model_.aiKeySource());
            // Removes the orange of an earlier "none found"; a style sheet colour would otherwise
            // override the role set next.
            keySource_->setStyleSheet(QString());
            keySource_->setForegroundRole(QPalette::PlaceholderText);
        }
        // Remove is offered only for a key whose source is exactly this word, not for one found
        // elsewhere, such as in the environment.
        removeKey_->setVisible(model_.aiKeySource() == QLatin1String("keychain"));
        QString caption = QStringLiteral("Tavrin looks for the key in the environment (") + text(*variable) +
                          QStringLiteral(") first, then in your login keyring");
        if (ai.engine == AIEngine::anthropic) caption += QStringLiteral(", then in the `ant auth login` sign-in");
        caption += QStringLiteral(". It never writes keys into its settings file.");
        keyCaption_->setText(caption);
    }
    // Off takes the second text too, but the caption then lies inside the hidden details_.
    engineCaption_->setText(
        ai.engine == AIEngine::ollama
            ? QStringLiteral("Runs on this computer. A model that sees images (e.g. a vision model pulled with "
                             "`ollama pull`) reads the page itself; a text-only model can only mend the recognised "
                             "text.")
            : QStringLiteral("Pages are sent as images to ") + text(ai.engine.title()) +
                  QStringLiteral(". Only pages in scope are sent, and only when you ask or after a sync if enabled "
                                 "below."));
    onSync_->setChecked(ai.onSync);
    for (QWidget* widget : {static_cast<QWidget*>(scope_), static_cast<QWidget*>(scopeLabel_),
                            static_cast<QWidget*>(days_), static_cast<QWidget*>(daysLabel_)})
        widget->setVisible(ai.onSync);
    scope_->setCurrentIndex(scope_->findData(int(AISettings::Scope::Value(ai.scope))));
    // Without the blocker, setValue would send valueChanged and write the clamped number into the
    // configuration. A stored 1000 is shown as 365 and stays 1000 until the user changes it.
    const QSignalBlocker quiet(days_);
    // Clamped as 64-bit first, so the cast to int cannot cut off a large number.
    days_->setValue(int(std::clamp<int64_t>(ai.onSyncDays, 1, 365)));
}

// Rebuilds the rows from nothing; removeRow also deletes the row's widgets. Without a report the
// list stays empty.
void AISettingsSection::redrawLearning() {
    while (learned_->rowCount() > 0) learned_->removeRow(0);
    const auto& report = model_.learning();
    if (!report) return;
    // `lines` caps the height and turns on wrapping: with a line spacing of 16, four lines give 16
    // * 4 + 4 = 68 pixels. Plain text keeps a learned word such as <b> from being read as markup.
    auto row = [this](const QString& label, const QString& value, int lines = 1) {
        auto* shown = new QLabel(value);
        shown->setWordWrap(lines > 1);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setTextFormat(Qt::PlainText);
        if (lines > 1) shown->setMaximumHeight(shown->fontMetrics().lineSpacing() * lines + 4);
        learned_->addRow(label, shown);
    };
    row(QStringLiteral("Corrections"), QStringLiteral("%1 confirmed, %2 to review")
                                           .arg(report->confirmedCorrections)
                                           .arg(report->unreviewedCorrections));
    if (!report->errorRate.empty()) {
        // Shows only the last entry of the series; a rate of 0.034 reads "3.4 %".
        const auto& last = report->errorRate.back();
        row(QStringLiteral("Characters corrected (%1)").arg(QString::fromStdString(last.month)),
            QString::asprintf("%.1f %%", last.characterErrorRate * 100));
    }
    if (!report->substitutions.empty()) {
        QStringList pairs;
        for (const auto& substitution : report->substitutions)
            pairs << QString::fromStdString(substitution.wrong) + QStringLiteral(" \u2192 ") +
                         QString::fromStdString(substitution.right);
        row(QStringLiteral("Fixed everywhere"), pairs.join(QStringLiteral(", ")));
    }
    QStringList words;
    for (const auto& word : report->vocabulary) words << QString::fromStdString(word);
    // Unlike the rows above, this one also appears when there is nothing to list.
    row(QStringLiteral("Your words"), words.isEmpty() ? QStringLiteral("none yet") : words.join(QStringLiteral(", ")),
        4);
}

// Reads the labels back from the layout, so it returns what is displayed and not what the model
// holds. A missing label or field gives an empty string, which keeps one pair per row.
std::vector<std::pair<QString, QString>> AISettingsSection::learnedRows() const {
    std::vector<std::pair<QString, QString>> rows;
    for (int index = 0; index < learned_->rowCount(); ++index) {
        auto* label = learned_->itemAt(index, QFormLayout::LabelRole);
        auto* field = learned_->itemAt(index, QFormLayout::FieldRole);
        auto* labelWidget = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
        auto* fieldWidget = field ? qobject_cast<QLabel*>(field->widget()) : nullptr;
        rows.emplace_back(labelWidget ? labelWidget->text() : QString(), fieldWidget ? fieldWidget->text() : QString());
    }
    return rows;
}

}  // namespace tavrin::app
