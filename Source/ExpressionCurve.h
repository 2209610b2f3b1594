#pragma once

/**
    The pressure-to-value curve the engine plays through.

    Fast velocities and every expression message are a pad's pressure read
    through the curve in force. The settings model holds that curve behind one
    atomic pointer, so switching between the line graph and the drag mapper is a
    single pointer write the engine thread always sees whole.

    curveValue() is called on the engine thread while the message thread edits
    the curve: implementations read one point, never lock, never allocate, and
    keep every point they read in a RelaxedAtomic.
*/
class ExpressionCurve
{
public:
    virtual ~ExpressionCurve() = default;

    /** The curve's value, 0 to 1, for a pad pressure. The device can report up
        to 255, above the nominal full pressure of 210: a pressure beyond the
        curve's last point reads that point, a negative one reads point 0.
    */
    virtual float curveValue (int pressure) const noexcept = 0;
};
