/*
 * Plays speech by blocking the caller in a local event loop until the sink runs dry, stops or the
 * caller asks for a stop. Sound files take another path: the work is posted to the application's
 * thread, where an effect plays and deletes itself.
 */
#include "platform/voice/qtsoundplayer.h"

#include "platform/toolkit/handover.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace nomi::platform {

namespace {
// How often a playing sound looks at the stop request.
constexpr int kStopCheckMs = 50;
} // namespace

bool QtSoundPlayer::PlaySpeech(const SpeechAudio& audio, const std::function<bool()>& stopRequested,
                               QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (audio.samples.isEmpty())
        return true;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return fail(QStringLiteral("no sound output device"));
    QAudioFormat format;
    format.setSampleRate(audio.sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return fail(QStringLiteral("the sound device does not play 16-bit mono at %1 Hz").arg(audio.sampleRate));

    // The buffer reads from this array by pointer, so both are declared before the sink and
    // outlive it.
    QByteArray samples = audio.samples;
    QBuffer buffer(&samples);
    buffer.open(QIODevice::ReadOnly);
    QAudioSink sink(device, format);
    // Declared after the sink and so destroyed first, which also cuts the connections below before
    // the sink goes.
    QEventLoop loop;
    // The sink turns idle when the buffer has no more data, which is the normal end of the speech.
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState)
            loop.quit();
    });
    QTimer stopCheck;
    // Runs on the calling thread inside the loop, so a stop request is noticed after about 50 ms.
    // An empty function means no early stop.
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
        if (stopRequested && stopRequested())
            loop.quit();
    });
    stopCheck.start(kStopCheckMs);
    sink.start(&buffer);
    if (sink.error() != QAudio::NoError)
        return fail(QStringLiteral("the sound device could not be opened (error %1)").arg(int(sink.error())));
    // A sink that is already idle or stopped has sent its signal before the loop runs; that quit
    // would be lost and the loop would not end by itself.
    if (sink.state() == QAudio::ActiveState)
        loop.exec();
    // Read before stop() so that stopping cannot change it. An underrun is accepted because
    // running out of data is also how the speech ends; a requested stop counts as success too.
    const QAudio::Error result = sink.error();
    sink.stop();
    if (result != QAudio::NoError && result != QAudio::UnderrunError)
        return fail(QStringLiteral("the sound device failed while playing (error %1)").arg(int(result)));
    return true;
}

void QtSoundPlayer::PlayFile(const QString& path)
{
    if (!QFile::exists(path))
        return;
    // The effect lives on the GUI thread and removes itself once played.
    PostToThreadOf(QCoreApplication::instance(), [path] {
        auto* effect = new QSoundEffect(QCoreApplication::instance());
        // The signal also comes when playing starts, hence the check.
        QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
            if (!effect->isPlaying())
                effect->deleteLater();
        });
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
            if (effect->status() == QSoundEffect::Error)
                effect->deleteLater();
            else if (effect->status() == QSoundEffect::Ready)
                effect->play();
        });
        // Set last, with both handlers connected, so that no status change is missed.
        effect->setSource(QUrl::fromLocalFile(path));
    });
}

} // namespace nomi::platform
