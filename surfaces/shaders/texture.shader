// A colour times the texel at texture coordinate 0.
uniform vec4 color;
uniform sampler2D tex;

void main()
{
    gl_FragColor = color * texture2D(tex, gl_TexCoord[0].st);
}
