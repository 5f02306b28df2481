#extension GL_ARB_texture_rectangle : enable

// A soft-edged stroke, optionally textured from a rectangle texture (texel
// coordinates) through texture matrix 0. Widths and lengths are in line
// space; R is the stretch's length in widths.
uniform sampler2DRect sampler0Rect;
uniform vec4 color;
uniform int blendMode;
uniform bool textured;
uniform float lineWidth;
uniform float lineLength;
uniform float blur;
uniform bool rounded;
uniform float startStroke;
uniform float endStroke;

void main()
{
    float u = gl_TexCoord[0].s;
    float v = gl_TexCoord[0].t;
    float R = lineLength / lineWidth;
    float stroke = startStroke * (1.0 - u) + endStroke * u;
    float d = abs(1.0 - 2.0 * (v + 0.5));
    float x = u * R;

    float alpha = 1.0;
    if (rounded) {
        // Caps of half a width at both ends.
        if (x < 0.5) {
            float h = 2.0 * (0.5 - x);
            alpha = alpha * (1.0 - sqrt(d * d + h * h));
        }
        if (x > R - 0.5) {
            float h = 2.0 * (0.5 - (R - x));
            alpha = min(alpha, 1.0 - sqrt(d * d + h * h));
        }
    }
    if (alpha == 1.0)
        alpha = 1.0 - d;
    // The outer part of the half-width fades; blur 0 is a hard edge. Outside
    // a cap alpha is below 0 and stays there (no division by a zero blur).
    if (alpha < blur)
        alpha = alpha > 0.0 ? alpha / blur : 0.0;
    else
        alpha = 1.0;
    alpha = alpha * stroke;

    vec4 texel = vec4(1.0);
    if (textured)
        texel = texture2DRect(sampler0Rect, (gl_TextureMatrix[0] * gl_TexCoord[0]).xy);
    if (blendMode == 3)
        gl_FragColor = vec4(texel.rgb * alpha, alpha) * color;
    else
        gl_FragColor = vec4(texel.rgb, alpha) * color;
}
